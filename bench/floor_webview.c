/* The floor for the start-up benchmark: the least a WebKitGTK program can do to show a
 * page. One GtkWindow, full screen like the program's window so both paint the same
 * area, holding one WebKitWebView on the default web context, loading argv[1].
 * The process ends when the window is closed. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s URL\n", argv[0]);
        return 2;
    }
    const char* url = argv[1];
    gtk_init(&argc, &argv);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_widget_show_all(window);

    gtk_main();
    return 0;
}
