// kelvarin-strict: kelvarin's document in, a document for strict OSM
// readers out. See man/kelvarin-strict.1.
#include <cstdio>

#include "document.h"
#include "messages.h"
#include "options.h"
#include "output.h"

int main(int argc, char** argv)
{
    using namespace strict;
    Options options = parse_options(argc, argv);
    Counts counts = rewrite_document(options);
    out_finish();
    if (options.report == Report::each || (options.report == Report::summary && counts.cut > 0))
        std::fprintf(stderr, msg::CUT_SUMMARY,
                     static_cast<unsigned long long>(counts.cut), static_cast<unsigned long long>(counts.values),
                     options.limit.max, unit_name(options.limit.measure),
                     static_cast<unsigned long long>(counts.nodes));
    return 0;
}
