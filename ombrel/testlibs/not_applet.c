/* A library without an applet entry point. */
__attribute__((visibility("default"))) int SomethingElse(void) { return 7; }
