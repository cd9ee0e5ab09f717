/*
 * Hands control to quarnel::run; the exit status is 0 when it returns.
 */
#include "lib/run.h"

int main() { quarnel::run(); }
