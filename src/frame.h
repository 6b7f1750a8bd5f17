// The frame of the document, and the usage text.
#ifndef KELVARIN_FRAME_H
#define KELVARIN_FRAME_H

void write_head();
void write_tail();
void usage();

#endif
