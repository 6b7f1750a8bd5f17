// kelvarin: reads a map-bug table dump on standard input and writes an
// OSM XML 0.6 document on standard output, one node per row.

#include "conversion.h"

int main(int argc, char** /*argv*/)
{
    return kelvarin::kelvarin_main(argc);
}
