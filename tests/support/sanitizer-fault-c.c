/* The undefined behaviour of tvx-sanitizer-fault in a C source: the C compiler gets its own
   sanitizer options, which must stop a program at the fault as the C++ ones do. */
int tvx_undefined_in_c(void);

int tvx_undefined_in_c(void) {
    volatile int big = 0x7fffffff;
    int sum = big + 1; /* signed overflow */
    return sum == 0 ? 1 : 0;
}
