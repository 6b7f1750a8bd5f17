// The document both programs write, spelled once: kelvarin's frame and node
// element, and the companion's, which writes the same element with some
// parts left out. The pieces are string literals, not arrays, so that a
// writer can join neighbouring pieces at compile time into one copy of a
// known length.
#ifndef KELVARIN_OSM_DOCUMENT_H
#define KELVARIN_OSM_DOCUMENT_H

// The head and the tail of the document.
#define OSM_HEAD "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='kelvarin'>\n\n"
#define OSM_TAIL "</osm>\n\n"

// A node element: OSM_NODE id [OSM_TIMESTAMP timestamp] OSM_LAT lat OSM_LON
// lon OSM_NODE_BODY, then each tag as OSM_TAG key OSM_TAG_VALUE value
// OSM_TAG_END, then OSM_NODE_END.
#define OSM_NODE "  <node id='"
#define OSM_TIMESTAMP "' timestamp='"
#define OSM_LAT "' visible='true' version='1' lat='"
#define OSM_LON "' lon='"
#define OSM_NODE_BODY "'>\n"
#define OSM_TAG "\t  <tag k='"
#define OSM_TAG_VALUE "' v='"
#define OSM_TAG_END "' />\n"
#define OSM_NODE_END "  </node>\n\n"

#endif
