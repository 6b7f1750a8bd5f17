/*
 * Hands fixed texts to out_puts without flushing; the caller does that.
 */
#include "frame.h"

#include "osm_document.h"
#include "output.h"

namespace kelvarin {

void write_head()
{
    out_puts(OSM_HEAD);
}

void write_tail()
{
    out_puts(OSM_TAIL);
}

// Called in place of a conversion, so no head precedes this text.
void usage()
{
    out_puts("kelvarin takes an ulmareth database dump on stdin and prints a osm xml-ish file on "
             "stdout\nThou shalt not give any arguments yet!\n\n");
}

}  // namespace kelvarin
