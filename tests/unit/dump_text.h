// Pieces of dumps and of the documents they convert to, spelled out here
// independently of the sources, for the unit tests.
#ifndef KELVARIN_UNIT_DUMP_TEXT_H
#define KELVARIN_UNIT_DUMP_TEXT_H

#include <cstddef>
#include <initializer_list>
#include <string>

namespace dump {

// The statement head, 110 bytes.
inline const std::string HEAD =
    "INSERT INTO `bugs` (`id`, `lon`, `lat`, `text`, `type`, `last_changed`, `date_created`, "
    "`nearby_place`) VALUES";

inline const std::string DOC_HEAD =
    "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6' generator='kelvarin'>\n\n";
inline const std::string DOC_TAIL = "</osm>\n\n";

// One row of a dump; the four string values are written between single
// quotes as given (they must already be in dump form).
struct row {
    std::string id, lon, lat, text, type, last_changed, date_created, nearby_place;

    std::string dumped() const
    {
        return "(" + id + "," + lon + "," + lat + ",'" + text + "'," + type + ",'" + last_changed +
               "','" + date_created + "','" + nearby_place + "')";
    }
};

// A whole statement line holding the given rows, with one space after the
// head (`gap`) and none anywhere else.
inline std::string line(std::initializer_list<row> rows, const std::string& gap = " ")
{
    std::string s = HEAD + gap;
    const char* sep = "";
    for (const row& r : rows) {
        s += sep + r.dumped();
        sep = ",";
    }
    return s + ";\n";
}

// Every head followed by a space, with the space removed: the same dump
// written without white space after its heads.
inline std::string without_gap(std::string s)
{
    const std::string spaced = HEAD + " ";
    for (size_t at = s.find(spaced); at != std::string::npos; at = s.find(spaced, at + HEAD.size()))
        s.erase(at + HEAD.size(), 1);
    return s;
}

// The node element of a row whose text and nearby_place come out as
// `text_out` and `place_out`.
inline std::string element(const row& r, const std::string& text_out, const std::string& place_out)
{
    return "  <node id='" + r.id + "' timestamp='" + r.last_changed +
           "' visible='true' version='1' lat='" + r.lat + "' lon='" + r.lon +
           "'>\n\t  <tag k='text' v='" + text_out + "' />\n\t  <tag k='type' v='" + r.type +
           "' />\n\t  <tag k='last_changed' v='" + r.last_changed +
           "' />\n\t  <tag k='date_created' v='" + r.date_created +
           "' />\n\t  <tag k='nearby_place' v='" + place_out + "' />\n  </node>\n\n";
}

// The element of a row whose two free-text values need no escaping.
inline std::string element(const row& r)
{
    return element(r, r.text, r.nearby_place);
}

// Where two long strings first differ, for a short failure message.
inline std::string first_difference(const std::string& a, const std::string& b)
{
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    if (i == a.size() && i == b.size())
        return "equal";
    size_t from = i < 20 ? 0 : i - 20;
    return "first difference at byte " + std::to_string(i) + " of " + std::to_string(a.size()) +
           " / " + std::to_string(b.size()) + ": ..." + a.substr(from, 40) + "... vs ..." +
           b.substr(from, 40) + "...";
}

}  // namespace dump

#endif
