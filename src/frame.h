// The frame of the document, and the usage text.
#ifndef KELVARIN_FRAME_H
#define KELVARIN_FRAME_H

namespace kelvarin {

void write_head();
void write_tail();
void usage();

}  // namespace kelvarin

#endif
