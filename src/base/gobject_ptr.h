/*
 * RAII owners for GLib resources: GObjectPtr counts references on a GObject, GCharPtr g_frees a
 * string, GErrorPtr frees a GError filled through its slot, GBytesPtr unrefs a GBytes, and
 * SignalConnection disconnects a handler. Only GObjectPtr is copyable, where a copy takes its own
 * reference; the others are move-only. The raw-pointer constructors are private, so ownership is
 * always stated through adopt, retain or sink.
 */
#pragma once
// RAII for GLib-owned handles. Each wrapper says at construction whether it adopts a
// reference (transfer full) or retains one (transfer none).

#include <glib-object.h>

#include <utility>

namespace selvarine {

// Owns at most one reference; null is allowed in every operation.
template<typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    // Takes over the caller's reference without adding one.
    static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
    // Adds a reference, so the caller keeps its own.
    static GObjectPtr retain(T* object)
    {
        if (object)
            g_object_ref(object);
        return GObjectPtr(object);
    }
    // For floating references (new GTK widgets): sink and own.
    static GObjectPtr sink(T* object)
    {
        if (object)
            g_object_ref_sink(object);
        return GObjectPtr(object);
    }

    GObjectPtr(const GObjectPtr& other) : m_object(other.m_object)
    {
        if (m_object)
            g_object_ref(m_object);
    }
    GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    // The parameter is taken by value: copy assignment takes a reference through the copy
    // constructor, and the previous object is unreffed when `other` is destroyed. Self-assignment
    // is harmless.
    GObjectPtr& operator=(GObjectPtr other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~GObjectPtr()
    {
        if (m_object)
            g_object_unref(m_object);
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    // The caller receives the reference and must unref it; the wrapper becomes null.
    T* release() { return std::exchange(m_object, nullptr); }

private:
    explicit GObjectPtr(T* object) : m_object(object) { }
    T* m_object = nullptr;
};

// A g_free'd string.
class GCharPtr {
public:
    GCharPtr() = default;
    // The string must come from GLib's allocator; g_free accepts null, so the destructor needs no
    // check.
    static GCharPtr adopt(gchar* text) { return GCharPtr(text); }
    GCharPtr(GCharPtr&& other) noexcept : m_text(std::exchange(other.m_text, nullptr)) { }
    // Swapping means the previous string is freed when `other` is destroyed.
    GCharPtr& operator=(GCharPtr&& other) noexcept
    {
        std::swap(m_text, other.m_text);
        return *this;
    }
    GCharPtr(const GCharPtr&) = delete;
    GCharPtr& operator=(const GCharPtr&) = delete;
    ~GCharPtr() { g_free(m_text); }
    const gchar* get() const { return m_text; }
    explicit operator bool() const { return m_text != nullptr; }

private:
    explicit GCharPtr(gchar* text) : m_text(text) { }
    gchar* m_text = nullptr;
};

// An owned GError; `out()` hands its slot to a GLib call.
class GErrorPtr {
public:
    GErrorPtr() = default;
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr()
    {
        if (m_error)
            g_error_free(m_error);
    }
    // GLib requires the slot to hold null when a call fills it, so one GErrorPtr serves one
    // failing call.
    GError** out() { return &m_error; }
    GError* get() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    // Gives "" when no error is held, so the message can be printed in either case.
    const char* message() const { return m_error ? m_error->message : ""; }

private:
    GError* m_error = nullptr;
};

// A GBytes reference.
class GBytesPtr {
public:
    GBytesPtr() = default;
    // Takes over the caller's reference without adding one.
    static GBytesPtr adopt(GBytes* bytes) { return GBytesPtr(bytes); }
    GBytesPtr(GBytesPtr&& other) noexcept : m_bytes(std::exchange(other.m_bytes, nullptr)) { }
    GBytesPtr& operator=(GBytesPtr&& other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        return *this;
    }
    GBytesPtr(const GBytesPtr&) = delete;
    GBytesPtr& operator=(const GBytesPtr&) = delete;
    ~GBytesPtr()
    {
        if (m_bytes)
            g_bytes_unref(m_bytes);
    }
    GBytes* get() const { return m_bytes; }

private:
    explicit GBytesPtr(GBytes* bytes) : m_bytes(bytes) { }
    GBytes* m_bytes = nullptr;
};

// A signal handler connection, disconnected when the owner goes away (if the instance
// still exists: the connection holds a weak pointer to it).
class SignalConnection {
public:
    SignalConnection() = default;
    // The instance must be a GObject. The weak pointer makes GLib null m_instance when the
    // instance is finalized, after which disconnect does nothing.
    SignalConnection(gpointer instance, gulong handler) : m_instance(instance), m_handler(handler)
    {
        if (m_instance)
            g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    // The members start at their defaults (null, 0), so the assignment's disconnect does nothing
    // here.
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    // GLib tracks the address of the slot, not its value, so the weak pointer is removed from
    // other's slot and added again on this one; this connection's own handler is disconnected
    // first.
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            disconnect();
            if (other.m_instance)
                g_object_remove_weak_pointer(G_OBJECT(other.m_instance), &other.m_instance);
            m_instance = std::exchange(other.m_instance, nullptr);
            m_handler = std::exchange(other.m_handler, 0);
            if (m_instance)
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
        }
        return *this;
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect()
    {
        if (m_instance) {
            // m_instance being non-null means the instance is alive, so disconnecting and removing
            // the weak pointer are both valid; the removal keeps GLib from writing into the slot
            // after this object is gone.
            g_signal_handler_disconnect(m_instance, m_handler);
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
            m_instance = nullptr;
        }
    }

private:
    gpointer m_instance = nullptr;
    gulong m_handler = 0;
};

} // namespace selvarine
