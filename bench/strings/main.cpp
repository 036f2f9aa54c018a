// One program for the string-function figures: every file of this folder
// registers its sections, so they print side by side in one run.
#include "../bench_support.h"

int main() { return bench::RunSections(); }
