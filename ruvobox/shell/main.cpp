#include "ruvobox/shell/programentry.h"

int main(int argc, char** argv) { return RuvoboxMain(argc, argv); }
