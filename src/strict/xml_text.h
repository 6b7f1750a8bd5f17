// Text as a strict XML reader must find it between the single quotes of an
// attribute value: the five markup characters as entity references, and
// line feed, carriage return and tab as character references, since
// attribute-value normalisation would turn them into spaces.
#ifndef KELVARIN_STRICT_XML_TEXT_H
#define KELVARIN_STRICT_XML_TEXT_H

#include <cstddef>

namespace strict {

// Appends [p, p + n), clean UTF-8 that XML can hold, escaped, to the output.
void put_xml_escaped(const char* p, size_t n);

}  // namespace strict

#endif
