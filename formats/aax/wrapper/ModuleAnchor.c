/* The module is built from the wrapper archive; this file gives the target a source. */
