#include "frame.h"

#include "output.h"

void write_head()
{
    out_puts("<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='kelvarin'>\n\n");
}

void write_tail()
{
    out_puts("</osm>\n\n");
}

void usage()
{
    out_puts("kelvarin takes an ulmareth database dump on stdin and prints a osm xml-ish file on "
             "stdout\nThou shalt not give any arguments yet!\n\n");
}
