// Built into every test of the sanitizer build: LeakSanitizer's suppressions
// of what GLib and GStreamer allocate once and keep for the life of the
// process. They add to the suppression files a test names in LSAN_OPTIONS.
//
// GStreamer rebuilds its plugin registry in gst_init when the plugins changed
// since its cache was written (on a fresh machine: the packages were just
// installed) and loads plugins into the process to do so; the type system,
// interned strings and quarks those registrations make are never freed.
// Where the symbolizer cannot name a frame (a plugin's static functions), the
// module name matches: every plugin lives in GStreamer's plugin folder.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:gst_update_registry\n"
           "leak:gst_registry_scan_path\n"
           "leak:gst_plugin_load_file\n"
           "leak:gst_plugin_register_static\n"
           "leak:gst_init_check\n"
           "leak:g_intern_string\n"
           "leak:g_intern_static_string\n"
           "leak:g_quark_from_string\n"
           "leak:g_quark_from_static_string\n"
           "leak:g_type_register_static\n"
           "leak:g_type_register_dynamic\n"
           "leak:g_type_add_interface_static\n"
           "leak:g_type_class_ref\n"
           "leak:/gstreamer-1.0/libgst\n";
}
