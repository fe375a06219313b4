/* The floor for the bridge benchmark: the least a WebKitGTK program can do to answer a
 * page's calls. One GtkWindow holding one WebKitWebView on argv[1], and a custom scheme
 * "ipc" that answers each POST at once, on the GUI thread, with a body of the same size
 * as the request (the request's own bytes, with its content type) and the same CORS
 * headers the program sends. A document-start script defines a tiny
 * `__ORVAN_INTERNALS__.invoke` over fetch, so the benchmark's page code runs unchanged.
 *
 * Three commands mirror the sizes the program moves, not its work:
 *  - "plugin:image|new" keeps the JSON array of its "rgba" member (no parsing: the text
 *    between the first '[' and the last ']') and answers a small number;
 *  - "plugin:image|rgba" answers that kept array text, the same bytes the program sends;
 *  - "plugin:event|emit" evaluates `__FLOOR_EMIT__(<request body>)` in the page before it
 *    answers, one script evaluation per emission like the program's delivery.
 * The process ends when the window is closed. */
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <string.h>

static const char SHIM[] =
    "(function () {\n"
    "  'use strict';\n"
    "  const callbacks = new Map();\n"
    "  const listeners = Object.create(null);\n"
    "  let next = 1;\n"
    "  function transformCallback(fn, once) {\n"
    "    const id = next++;\n"
    "    callbacks.set(id, once ? (v) => { callbacks.delete(id); return fn(v); } : fn);\n"
    "    return id;\n"
    "  }\n"
    "  function readBody(response) {\n"
    "    const type = (response.headers.get('Content-Type') || '').split(',')[0];\n"
    "    return type === 'application/json' ? response.json() : response.arrayBuffer();\n"
    "  }\n"
    "  function invoke(cmd, args) {\n"
    "    const binary = args instanceof ArrayBuffer || ArrayBuffer.isView(args) || Array.isArray(args);\n"
    "    const callback = transformCallback(() => {}, true);\n"
    "    const error = transformCallback(() => {}, true);\n"
    "    return fetch('ipc://localhost/' + encodeURIComponent(cmd), {\n"
    "      method: 'POST',\n"
    "      body: binary ? args : JSON.stringify(args === undefined ? {} : args),\n"
    "      headers: { 'Content-Type': binary ? 'application/octet-stream' : 'application/json',\n"
    "                 'Orvan-Callback': String(callback), 'Orvan-Error': String(error),\n"
    "                 'Orvan-Invoke-Key': 'floor' },\n"
    "    }).then((response) => readBody(response).then((body) => {\n"
    "      callbacks.delete(callback);\n"
    "      callbacks.delete(error);\n"
    "      if (response.headers.get('Orvan-Response') !== 'ok') throw body;\n"
    "      if (cmd === 'plugin:event|listen') {\n"
    "        (listeners[args.event] = listeners[args.event] || []).push(args.handler);\n"
    "        return listeners[args.event].length;\n"
    "      }\n"
    "      return body;\n"
    "    }));\n"
    "  }\n"
    "  let eventId = 0;\n"
    "  window.__FLOOR_EMIT__ = function (args) {\n"
    "    for (const handler of listeners[args.event] || []) {\n"
    "      const fn = callbacks.get(handler);\n"
    "      if (fn) fn({ event: args.event, id: ++eventId, payload: args.payload });\n"
    "    }\n"
    "  };\n"
    "  window.__ORVAN_INTERNALS__ = { invoke, transformCallback,\n"
    "    convertFileSrc: (path, protocol = 'asset') => `${protocol}://localhost/${encodeURIComponent(path)}` };\n"
    "})();\n";

typedef struct {
    WebKitWebView* view;
    GBytes* image; /* the last "rgba" array text of plugin:image|new */
} Floor;

static void finish(WebKitURISchemeRequest* request, const char* type, GBytes* body, gboolean preflight)
{
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, (gint64)g_bytes_get_size(body));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "access-control-allow-origin", "*");
    soup_message_headers_append(headers, "access-control-expose-headers", "Orvan-Response");
    if (preflight)
        soup_message_headers_append(headers, "access-control-allow-headers", "*");
    else
        soup_message_headers_append(headers, "Orvan-Response", "ok");
    soup_message_headers_replace(headers, "Content-Type", type);
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_response_set_status(response, 200, NULL);
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

static GBytes* read_body(WebKitURISchemeRequest* request)
{
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (!stream)
        return g_bytes_new(NULL, 0);
    GByteArray* array = g_byte_array_new();
    guint8 chunk[65536];
    gssize got;
    while ((got = g_input_stream_read(stream, chunk, sizeof chunk, NULL, NULL)) > 0)
        g_byte_array_append(array, chunk, (guint)got);
    g_object_unref(stream);
    return g_byte_array_free_to_bytes(array);
}

static void on_request(WebKitURISchemeRequest* request, gpointer data)
{
    Floor* floor = data;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (method && strcmp(method, "OPTIONS") == 0) {
        GBytes* empty = g_bytes_new(NULL, 0);
        finish(request, "text/plain", empty, TRUE);
        g_bytes_unref(empty);
        return;
    }
    SoupMessageHeaders* in = webkit_uri_scheme_request_get_http_headers(request);
    const char* type = in ? soup_message_headers_get_one(in, "Content-Type") : NULL;
    GBytes* body = read_body(request);
    gsize size = 0;
    const char* text = g_bytes_get_data(body, &size);
    if (path && strstr(path, "image%7Cnew") && size > 0) {
        const char* open = memchr(text, '[', size);
        const char* close = NULL;
        for (const char* at = text + size; at > text && !close; --at)
            if (at[-1] == ']')
                close = at;
        if (floor->image)
            g_bytes_unref(floor->image);
        floor->image = open && close && close > open ? g_bytes_new_from_bytes(body, (gsize)(open - text), (gsize)(close - open))
                                                     : g_bytes_new(NULL, 0);
        GBytes* rid = g_bytes_new_static("1", 1);
        finish(request, "application/json", rid, FALSE);
        g_bytes_unref(rid);
    } else if (path && strstr(path, "image%7Crgba") && floor->image) {
        finish(request, "application/json", floor->image, FALSE);
    } else {
        if (path && strstr(path, "event%7Cemit") && size > 0) {
            GString* script = g_string_sized_new(size + 32);
            g_string_append(script, "window.__FLOOR_EMIT__(");
            g_string_append_len(script, text, (gssize)size);
            g_string_append(script, ")");
            webkit_web_view_evaluate_javascript(floor->view, script->str, (gssize)script->len, NULL, NULL, NULL, NULL,
                NULL);
            g_string_free(script, TRUE);
        }
        finish(request, type ? type : "application/octet-stream", body, FALSE);
    }
    g_bytes_unref(body);
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    const char* url = argv[1];
    gtk_init(&argc, &argv);

    static Floor floor = { NULL, NULL };
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "ipc");
    webkit_web_context_register_uri_scheme(context, "ipc", on_request, &floor, NULL);

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    WebKitUserScript* shim = webkit_user_script_new(SHIM, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, NULL, NULL);
    webkit_user_content_manager_add_script(manager, shim);
    webkit_user_script_unref(shim);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager);
    floor.view = WEBKIT_WEB_VIEW(view);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
