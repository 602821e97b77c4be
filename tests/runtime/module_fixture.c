/* A tiny shared object for the module tests: one function, one datum. */
int qx_module_answer(void);
int qx_module_answer(void) { return 42; }
const char qx_module_name[] = "fixture";
