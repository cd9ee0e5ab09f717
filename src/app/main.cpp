/*
 * Hands over to run(), which never returns, so main yields no status.
 */
#include "app/run.h"

int main() { quarnel::run(); }
