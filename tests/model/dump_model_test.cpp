// kelvarin-strict's dump mode against the executable model in dump_model.cpp:
// first a table of small dumps whose documents are written out by hand, run
// through both (so that the model is checked too, not only trusted), then
// seeded random dumps through both, read in random cuts. Each is read by one
// reader and in stretches by several threads (dump_segments.h), with sizes
// so small that nearly every line is a guessed start.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "src/strict/dump.h"
#include "src/strict/dump_segments.h"
#include "dump_model.h"
#include "src/strict/input.h"
#include "src/strict/options.h"
#include "src/strict/output.h"

using namespace kelvarin;

namespace {

using std::string;
using dump_model::counts;
using dump_model::limit;
using dump_model::measure;

// ---------------------------------------------------------------------------
// The real dump reader, in-process: input from a string in reads of seeded
// sizes, standard output into a string.

const string* feed;
// Bytes of *feed handed out so far. feed only borrows the caller's string, so that string must
// outlive the run, and run_real sets both before it installs the hooks.
size_t fed;
// What the write hook has received in the current run. It stands at namespace scope, like the
// feed, because the hooks are plain functions with no argument to carry state; run_real empties it
// before a run and copies it into the result.
string captured;

// How the reads are cut: whole (as much as asked), one byte each, or a
// seeded mix of tiny, small, large and whole reads; or that mix with each
// read interrupted by a signal (EINTR) once before it delivers.
struct Reads {
    // Failure messages print the kind as its number: 0 whole, 1 bytewise, 2 mixed, 3 interrupted.
    // Reordering these changes what "reads 2" in a message means.
    enum { whole, bytewise, mixed, interrupted } kind;
    // The generator's running state, which next_cut advances in place; whole and bytewise reads do
    // not look at it.
    uint64_t seed = 0;
};
// The current run's own copy, so that advancing its seed leaves the caller's Reads as it was and
// the same value can be used for another run.
Reads reads;
bool interrupted_last;  // the last read failed with EINTR

// The number of bytes the next read may deliver, before it is held against the buffer and the rest
// of the input. The result can be larger than asked, for instance 70000 for a read of 100, so the
// caller has to take the minimum.
size_t next_cut(size_t asked)
{
    if (reads.kind == Reads::whole)
        return asked;
    if (reads.kind == Reads::bytewise)
        return 1;
    // A reference, so that each call moves the sequence on; with a copy, each read of a run would
    // be cut alike.
    uint64_t& x = reads.seed;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // The lowest two bits pick the class of read and the bits above them its size. With x = 13 the
    // class is 1 and the size 1 + 3 % 100 = 4 bytes. The 1 + keeps a cut from being 0, which the
    // reader would take for the end of the input.
    switch (x & 3) {
    case 0: return 1 + (x >> 2) % 3;
    case 1: return 1 + (x >> 2) % 100;
    case 2: return 1 + (x >> 2) % 70000;
    default: return asked;
    }
}

// Stands in for read(2) and keeps its contract: a positive count for bytes delivered, 0 at the end
// of the input, -1 with errno set for a failure. The descriptor is ignored.
ssize_t read_from_feed(int, void* buf, size_t n)
{
    if (reads.kind == Reads::interrupted) {
        // Flips on each call, so failures and deliveries take turns; as run_real starts it at
        // false, the first read of a run fails. A failed call leaves fed and the buffer alone, so
        // a reader that simply tries again loses nothing. The read that reports the end of the
        // input is interrupted once as well.
        interrupted_last = !interrupted_last;
        if (interrupted_last) {
            errno = EINTR;
            return -1;
        }
    }
    // With 5 bytes left, a buffer of 4096 and a cut of 70, k is 5. Once fed reaches the size, k is
    // 0 and the call reports the end. As k is at most what is left, fed cannot pass the size and
    // the subtraction cannot wrap.
    size_t k = std::min({n, feed->size() - fed, next_cut(n)});
    std::memcpy(buf, feed->data() + fed, k);
    fed += k;
    return static_cast<ssize_t>(k);
}

// Accepts the whole buffer each time, so short writes and failing writes are not exercised by
// these tests.
ssize_t write_to_captured(int, const void* buf, size_t n)
{
    captured.append(static_cast<const char*>(buf), n);
    return static_cast<ssize_t>(n);
}

// The real reader's outcome in the model's own result type, so that compare can take either side.
// The messages are kept apart because the model produces none.
struct RealRun {
    dump_model::result result;
    string err;  // standard error
};

// Sizes for reading in stretches: a guessed start at every INSERT or
// REPLACE line after `stretch` bytes, a ring of `ring` bytes, and output
// held before its turn up to `waiting` bytes.
struct Stretches {
    // All three are byte counts, copied one by one into strict::stretch_sizes by run_real. The
    // tests pass them in this order, as in Stretches{1, 64, 1}.
    size_t stretch, ring, waiting;
};

// Runs the real reader once over dump and gathers its output, status, counts and messages. Input
// and output pass through the namespace-scope state above, so two calls must not overlap.
// in_stretches chooses between the two entry points: null means one reader.
RealRun run_real(const string& dump, limit lim, Reads how, const Stretches* in_stretches = nullptr)
{
    feed = &dump;
    fed = 0;
    reads = how;
    // Setting the lowest bit turns the default seed 0 into 1. It also makes an even seed and the
    // odd one after it the same: 6 and 7 give identical cuts.
    reads.seed |= 1;  // xorshift never leaves 0
    interrupted_last = false;
    captured.clear();
    // Both hooks have to be in place before the conversion starts, or it would read the test
    // process's own standard input and write the document to its standard output.
    strict::in_read_hook = read_from_feed;
    strict::out_write_hook = write_to_captured;
    strict::run_options options;
    options.limit = {lim.unit == measure::bytes ? strict::measure_kind::bytes : strict::measure_kind::characters, lim.max};
    // The message for a dump that cannot be read is still expected at this level: check_table
    // looks for its "line" prefix whenever the status is 1.
    options.report = strict::report_level::quiet;
    strict::dump_counts n;
    strict::input_source in;
    // GoogleTest allows one capture of stderr at a time, so this must be paired with
    // GetCapturedStderr below before the next run begins.
    testing::internal::CaptureStderr();
    int status = 0;
    if (in_stretches) {
        strict::stretch_sizes sizes;
        sizes.stretch = in_stretches->stretch;
        sizes.ring = in_stretches->ring;
        sizes.waiting = in_stretches->waiting;
        status = strict::convert_dump_in_stretches(in, options, n, 2, sizes);
    } else {
        status = strict::convert_dump(in, options, n);
    }
    string err = testing::internal::GetCapturedStderr();
    // The hooks go back to the system calls so that nothing after this run reads from feed, which
    // still points at the caller's string.
    strict::in_read_hook = ::read;
    strict::out_write_hook = ::write;
    // The two count types are unrelated structs, so the fields are carried over by name. A count
    // added to one of them has to be added here, in N, in show and in the model's operator== to be
    // compared at all.
    counts c;
    c.rows_written = n.rows_written;
    c.rows_left_out = n.rows_left_out;
    c.chars_replaced = n.chars_replaced;
    c.values_cut = n.values_cut;
    return {{captured, status, c}, err};
}

// ---------------------------------------------------------------------------
// Failure messages.

// Bytes as C-like text, long runs shortened.
string show(const string& s, size_t max = 3000)
{
    // The limit is held against the text produced, not the bytes read, and is tested before each
    // byte or run is added. The result can therefore pass max by the last piece and the closing
    // note with the full size.
    string out;
    for (size_t k = 0; k < s.size(); ++k) {
        if (out.size() > max) {
            out += "...(" + std::to_string(s.size()) + " bytes)";
            break;
        }
        // Unsigned, so that a byte such as 0xFF prints as \xff; a negative char would be widened
        // with its sign and overflow the two digits.
        unsigned char c = static_cast<unsigned char>(s[k]);
        size_t run = 1;
        // Counts how many equal bytes follow from k on. 40 in a row are still written one by one,
        // 41 are shortened: 1020 letters a become "<1020 x a>".
        while (k + run < s.size() && s[k + run] == s[k])
            ++run;
        if (run > 40) {
            // The inner call gets a single byte, whose run is 1, so it goes no deeper; it is used
            // so that a run of control bytes is shown escaped too. Adding run - 1 and then the
            // loop's own step lands on the first byte after the run.
            out += "<" + std::to_string(run) + " x " + show(string(1, s[k])) + ">";
            k += run - 1;
            continue;
        }
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n\n";
        else if (c >= 0x20 && c < 0x7f)
            out += static_cast<char>(c);
        else {
            // Room for the four characters of an escape such as \x1f and the closing 0.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

string show(const counts& c)
{
    // The same order as the arguments of N, so a message can be held against the numbers in a Case
    // directly.
    return "{written " + std::to_string(c.rows_written) + ", left out " + std::to_string(c.rows_left_out) +
           ", replaced " + std::to_string(c.chars_replaced) + ", cut " + std::to_string(c.values_cut) + "}";
}

// The first difference of two documents, with some context.
string difference(const string& want, const string& got)
{
    // p ends up as the length of the common beginning. If one document is the start of the other,
    // p is the shorter one's size, and the excerpt of that one simply stops there.
    size_t p = 0;
    while (p < want.size() && p < got.size() && want[p] == got[p])
        ++p;
    // Steps back at most 200 bytes, without going below 0: a difference at byte 250 shows bytes 50
    // to 649 of both. from is never greater than p, and p is within both strings, so neither
    // substr can throw.
    size_t from = p > 200 ? p - 200 : 0;
    return "first difference at byte " + std::to_string(p) + "\n  want: " + show(want.substr(from, 600)) +
           "\n  got:  " + show(got.substr(from, 600));
}

// Empty when the two results agree.
string compare(const dump_model::result& want, const dump_model::result& got)
{
    // Status, counts and document each add their own line, so one failure shows everything that
    // disagrees. Returning text instead of a bool lets EXPECT_EQ against "" print it.
    string d;
    if (got.status != want.status)
        d += "status " + std::to_string(got.status) + ", want " + std::to_string(want.status) + "\n";
    if (got.n != want.n)
        d += "counts " + show(got.n) + ", want " + show(want.n) + "\n";
    if (got.out != want.out)
        d += difference(want.out, got.out) + "\n";
    return d;
}

// ---------------------------------------------------------------------------
// The table: small dumps and their documents, written out by hand.

using Tags = std::vector<std::pair<string, string>>;

// One node element as the document has it; tags as written (escaped).
string node(const string& id, const string& lat, const string& lon, const Tags& tags = {},
            const string& timestamp = "")
{
    // Spells the element byte for byte, down to the tab before each tag and the blank line after
    // the node, because documents are compared as whole strings. Nothing is escaped here: for a
    // text of a'b the caller passes a&apos;b. An empty timestamp leaves the attribute out.
    string out = "  <node id='" + id + "'";
    if (!timestamp.empty())
        out += " timestamp='" + timestamp + "'";
    out += " visible='true' version='1' lat='" + lat + "' lon='" + lon + "'>\n";
    for (const auto& t : tags)
        out += "\t  <tag k='" + t.first + "' v='" + t.second + "' />\n";
    return out + "  </node>\n\n";
}

// One dump with what must come of it. check_table puts the model's head and tail around nodes, and
// turns each RRR in it into a replacement character first. The limit comes last with a default, so
// that a case names it only when the cut is what it tests.
struct Case {
    const char* what;
    string dump;
    string nodes;  // the document between head and tail
    int status;
    counts n;      // written, left out, replaced, cut
    limit lim = dump_model::DEFAULT_LIMIT;
};

// Lets a table entry name just the counts that matter: N(2, 0, 4, 1) is two rows written, none
// left out, four characters replaced and one value cut.
counts N(uint64_t written, uint64_t left_out = 0, uint64_t replaced = 0, uint64_t cut = 0)
{
    counts c;
    c.rows_written = written;
    c.rows_left_out = left_out;
    c.chars_replaced = replaced;
    c.values_cut = cut;
    return c;
}

// Ends before the rows and brings no terminator, so that a case can close the statement with ; or
// ;; or not at all.
const string INS = "INSERT INTO `bugs` VALUES ";
// A row of the default column order with only a text.
string row(int id, const string& text)
{
    // The default order puts lon before lat, so the 2 is the longitude and the 1 the latitude: row
    // 1 becomes node("1", "1", "2"). text is raw SQL and needs its own quotes, as in "'a'", or is
    // NULL.
    return "(" + std::to_string(id) + ",2,1," + text + ",NULL,NULL,NULL,NULL)";
}
// What row(1, "NULL") and row(2, "NULL") become: a node with no tags, since NULL makes none.
const string N1 = node("1", "1", "2");
const string N2 = node("2", "1", "2");

// One value of the text column in a row of the default order.
string text_dump(const string& sql_value)
{
    // The id is 1 each time, so joining several of these repeats an id. The expected documents
    // then hold that node several times over: equal ids are neither merged nor refused.
    return INS + row(1, sql_value) + ";\n";
}
string text_node(const string& v)
{
    return node("1", "1", "2", {{"text", v}});
}

// Its CREATE TABLE names the columns in the default order, so rows made by row() mean the same
// before and after this text. The first line holds a comment without a closing semicolon, which
// must not swallow or end anything that follows.
const string MYSQLDUMP_HEAD =
    "/*M!999999\\- enable the sandbox mode */ \n"
    "-- MariaDB dump 10.19  Distrib 10.11.6-MariaDB, for debian-linux-gnu (x86_64)\n"
    "--\n-- Host: localhost    Database: bugs\n"
    "-- ------------------------------------------------------\n"
    "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
    "/*!40103 SET TIME_ZONE='+00:00' */;\n"
    "/*!40111 SET @OLD_SQL_NOTES=@@SQL_NOTES, SQL_NOTES=0 */;\n\n"
    "--\n-- Table structure for table `bugs`\n--\n\n"
    "DROP TABLE IF EXISTS `bugs`;\n"
    "/*!40101 SET @saved_cs_client     = @@character_set_client */;\n"
    "/*!40101 SET character_set_client = utf8mb4 */;\n"
    "CREATE TABLE `bugs` (\n"
    "  `id` bigint(20) NOT NULL DEFAULT 0,\n"
    "  `lon` decimal(10,7) NOT NULL DEFAULT 0.0000000,\n"
    "  `lat` decimal(10,7) NOT NULL DEFAULT 0.0000000,\n"
    "  `text` text NOT NULL,\n"
    "  `type` int(11) NOT NULL DEFAULT 0,\n"
    "  `last_changed` datetime NOT NULL,\n"
    "  `date_created` datetime NOT NULL,\n"
    "  `nearby_place` varchar(255) NOT NULL DEFAULT '',\n"
    "  PRIMARY KEY (`id`),\n"
    "  KEY `last_changed` (`last_changed`)\n"
    ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_general_ci;\n"
    "/*!40101 SET character_set_client = @saved_cs_client */;\n\n"
    "--\n-- Dumping data for table `bugs`\n--\n\n"
    "LOCK TABLES `bugs` WRITE;\n"
    "/*!40000 ALTER TABLE `bugs` DISABLE KEYS */;\n";
const string MYSQLDUMP_TAIL =
    "/*!40000 ALTER TABLE `bugs` ENABLE KEYS */;\n"
    "UNLOCK TABLES;\n"
    "/*!40111 SET SQL_NOTES=@OLD_SQL_NOTES */;\n\n"
    "-- Dump completed on 2024-05-01 12:00:00\n";

// Dumps that are read to their end, each with status 0. That includes inputs without a single
// statement: nothing at all, only comments, or a conditional comment and its semicolon give an
// empty document and no fault. Statements of which none concerns bugs are a different matter and
// stand in fault_cases.
std::vector<Case> grammar_cases()
{
    // Values are matched to columns by the statement's own list, or else by the last CREATE TABLE
    // of bugs, or else by the default order. After a definition with (lat, id, lon), VALUES
    // (1,2,3) is therefore id 2, lat 1, lon 3. A list holds for its own statement only; the next
    // INSERT without one goes back to the definition.
    return {
        {"empty input", "", "", 0, N(0)},
        {"blanks and comments only", " \n\t-- c\n# c\n/* c */\n--", "", 0, N(0)},
        {"empty statements only", "/*!40101 SET NAMES utf8 */;\n;\n--\x7F;\n/*M!999999\\- enable the sandbox mode */;", "", 0,
         N(0)},
        {"a table bugs without rows", "DROP TABLE IF EXISTS `bugs`;\nCREATE TABLE `bugs` (`id` int);\n", "", 0, N(0)},
        {"a whole dump as the dump tool writes it",
         MYSQLDUMP_HEAD +
             "INSERT INTO `bugs` VALUES (1,7.25,50.5,'Hole','0','2024-01-02 03:04:05','2023-12-31 "
             "23:59:59','Town'),\n(2,-0.5,-1.125,'b',1,'2024-01-02 03:04:05','2024-01-02 03:04:05','');\n" +
             MYSQLDUMP_TAIL,
         node("1", "50.5", "7.25",
              {{"text", "Hole"},
               {"type", "0"},
               {"last_changed", "2024-01-02 03:04:05"},
               {"date_created", "2023-12-31 23:59:59"},
               {"nearby_place", "Town"}},
              "2024-01-02T03:04:05Z") +
             node("2", "-1.125", "-0.5",
                  {{"text", "b"},
                   {"type", "1"},
                   {"last_changed", "2024-01-02 03:04:05"},
                   {"date_created", "2024-01-02 03:04:05"}},
                  "2024-01-02T03:04:05Z"),
         0, N(2)},
        {"complete inserts: a column list in another order, extra columns, keywords in any case",
         "insert ignore into bugs (`Lat`, `extra`, `ID`, lon, `nearby_place`) value ('1', 'zz', 5, 2, 'x');\n"
         "REPLACE INTO `bugs` (`id`,`lat`,`lon`) VALUES (6,3,4);\n"
         "Insert Into bugs(id,lat,lon,type)Values(7,5,6,'t'),(8,7,8,NULL);",
         node("5", "1", "2", {{"nearby_place", "x"}}) + node("6", "3", "4") +
             node("7", "5", "6", {{"type", "t"}}) + node("8", "7", "8"),
         0, N(4)},
        {"INSERT's modifiers, INTO left out, character set introducers",
         "INSERT LOW_PRIORITY IGNORE `bugs` VALUES " + row(1, "_binary 'a'") + ";\nREPLACE DELAYED INTO bugs VALUES " +
             row(2, "_utf8mb4\n\"b\"") + ";\ninsert high_priority into bugs values " + row(3, "NULL") + ";",
         node("1", "1", "2", {{"text", "a"}}) + node("2", "1", "2", {{"text", "b"}}) + node("3", "1", "2"), 0, N(3)},
        {"table names: last part exact; other tables skipped",
         "INSERT INTO db.`bugs` VALUES " + row(1, "'a'") + ";\nINSERT INTO `db`.`bugs` VALUES " + row(2, "'b'") +
             ";\nINSERT INTO db.bugs VALUES " + row(3, "'c'") + ";\nINSERT INTO `Bugs` VALUES " +
             row(4, "'d'") + ";\nINSERT INTO bugs_old VALUES " + row(5, "'e'") +
             ";\nINSERT INTO `bugs`.`notes` VALUES " + row(6, "'f'") + ";\nINSERT INTO `bu``gs` VALUES " +
             row(7, "'g'") + ";\n",
         node("1", "1", "2", {{"text", "a"}}) + node("2", "1", "2", {{"text", "b"}}) +
             node("3", "1", "2", {{"text", "c"}}),
         0, N(3)},
        {"other statements hiding bugs-like text in quotes and comments",
         "INSERT INTO notes VALUES ('x'';INSERT INTO bugs VALUES (9,1,1);', \"\\\";\", `a;`);\n"
         "SET @a = 'it\\'s; -- not a comment';\n"
         "/* INSERT INTO bugs VALUES (9,1,1); */;\n"
         "# INSERT INTO bugs VALUES (9,1,1);\n"
         "-- INSERT INTO bugs VALUES (9,1,1);\n"
         "--x INSERT INTO bugs VALUES (9,1,1);\n" +
             INS + row(1, "'a'") + ";",
         node("1", "1", "2", {{"text", "a"}}), 0, N(1)},
        {"blanks and line breaks between the tokens of a row",
         "INSERT\tINTO\r\n`bugs`\nVALUES\n(\n1 , 2,1 ,'a' ,NULL\r\n,NULL,NULL\n,NULL\n)\n,\n(2,2,1,"
         "NULL,NULL,NULL,NULL,NULL)\n;",
         node("1", "1", "2", {{"text", "a"}}) + N2, 0, N(2)},
        {"names in double quotes, as the dump tool writes them in ANSI mode",
         "CREATE TABLE \"bugs\" (\"lat\" int, \"id\" int, \"lon\" int, PRIMARY KEY (\"id\"));\n"
         "INSERT INTO \"db\".\"bugs\" VALUES (1,2,3);\nINSERT INTO \"bugs\" (\"id\",\"lon\",\"lat\") VALUES (4,5,6);\n"
         "INSERT INTO \"bu\"\"gs\" VALUES (7,8,9);\n",
         node("2", "1", "3") + node("4", "6", "5"), 0, N(2)},
        {"the last CREATE TABLE of bugs gives the column order; other tables' do not",
         "CREATE TABLE bugs (id int);\n"
         "CREATE TABLE IF NOT EXISTS `db`.`bugs` (\n  `lat` decimal(10,7) NOT NULL,\n  `id` int(11),\n"
         "  `note` enum('a,b','c)') DEFAULT 'x,(',\n  `text` text COMMENT 'KEY (a, b)',\n"
         "  `lon` double,\n  PRIMARY KEY (`id`),\n  KEY `x` (`lat`,`lon`),\n  UNIQUE KEY `u` (`id`),\n"
         "  CONSTRAINT `c` CHECK (`lat` < 91)\n) ENGINE=InnoDB COMMENT='a;b';\n"
         "CREATE TABLE `notes` (`text` text, `id` int, `lon` int, `lat` int);\n"
         "INSERT INTO `bugs` VALUES (1, 7, 'n', 't', 2);\n"
         "INSERT INTO `bugs` (`id`,`lon`,`lat`) VALUES (8, 3, 4);\n",
         node("7", "1", "2", {{"text", "t"}}) + node("8", "4", "3"), 0, N(2)},
        {"the same INSERT head before and after CREATE TABLE bugs: the columns it names then",
         INS + row(1, "'a'") + ";\n" + INS + row(2, "NULL") + ";\nCREATE TABLE bugs (lat int, lon int, id int);\n" +
             INS + "(3,4,5);\n" + INS + "(6,7,8);\n",
         text_node("a") + N2 + node("5", "3", "4") + node("8", "6", "7"), 0, N(4)},
        {"a column list that goes on past the one before it",
         "INSERT INTO `bugs` (`id`,`lon`,`lat`) VALUES (1,2,3);\n"
         "INSERT INTO `bugs` (`id`,`lon`,`lat`,`text`) VALUES (4,5,6,'t');\n"
         "INSERT INTO `bugs` (`id`,`lon`,`lat`) VALUES (7,8,9);\n",
         node("1", "3", "2") + node("4", "6", "5", {{"text", "t"}}) + node("7", "9", "8"), 0, N(3)},
        // The first read ends inside the second head, which therefore
        // moves while it is read; the head after it is read afresh.
        {"an INSERT head that the end of a read cuts, after a long comment",
         "-- " + string(600000, 'x') + "\nINSERT INTO `bugs` /*" + string(600000, 'c') + "*/ VALUES " +
             row(2, "'b'") + ";\n" + INS + row(3, "NULL") + ";\n",
         node("2", "1", "2", {{"text", "b"}}) + node("3", "1", "2"), 0, N(2)},
        {"CREATE TABLE bugs without a column list: the default order again",
         "CREATE TABLE bugs (lat int, lon int, id int);\nCREATE OR REPLACE TEMPORARY TABLE IF NOT EXISTS bugs LIKE "
         "other;\n" +
             INS + row(1, "NULL") + ";",
         N1, 0, N(1)},
        {"DELIMITER for triggers, back to ;",
         "DELIMITER ;;\n"
         "/*!50003 CREATE*/ /*!50003 TRIGGER t BEFORE INSERT ON bugs FOR EACH ROW BEGIN SET x = 1; END */;;\n"
         "SET @a = 1; SET @b = ';';;\n" +
             INS + row(1, "';'") + ";;\ndelimiter //\n" + INS + row(2, "NULL") + "//\nDELIMITER ;\n" + INS +
             row(3, "NULL") + ";\n",
         node("1", "1", "2", {{"text", ";"}}) + N2 + node("3", "1", "2"), 0, N(3)},
    };
}

// Faults: status 1, the document closed after the rows before the fault.
std::vector<Case> fault_cases()
{
    // A row is written only once it has been read whole: with a good row 1 and a broken row 2 the
    // document holds N1 alone and the count is N(1). A missing terminator comes later, so there
    // both rows are already out. Reading stops at the fault, and valid statements behind it add
    // nothing. One entry is the counterpart: a comment at the end of a skipped statement is no
    // fault and has status 0.
    return {
        {"adjacent strings are not joined", INS + row(1, "NULL") + "," + row(2, "'a' 'b'") + ";\n" + INS +
                                                 row(3, "NULL") + ";",
         N1, 1, N(1)},
        {"fewer values than columns", INS + row(1, "NULL") + ",(2,2,1);", N1, 1, N(1)},
        {"more values than columns", INS + row(1, "NULL") + ",(2,2,1,NULL,NULL,NULL,NULL,NULL,NULL);", N1, 1,
         N(1)},
        {"a column list without lat", "INSERT INTO bugs (id, lon, text) VALUES (1, 2, 'a');", "", 1, N(0)},
        {"a CREATE TABLE without lon, then an INSERT without list",
         "CREATE TABLE bugs (id int, lat int);\nINSERT INTO bugs VALUES (1,2);", "", 1, N(0)},
        {"the input ends inside a string", INS + row(1, "NULL") + ",(2,2,1,'abc", N1, 1, N(1)},
        {"a comment at the end of a skipped statement, whatever the reads",
         "SET \"a\" --\n;" + INS + row(1, "NULL") + ";", N1, 0, N(1)},
        {"the input ends before the ;", INS + row(1, "NULL") + "," + row(2, "NULL"), N1 + N2, 1, N(2)},
        {"the input ends inside a comment", INS + row(1, "NULL") + ";\n/*!40000 ALTER", N1, 1, N(1)},
        {"another table's statement never ends", INS + row(1, "NULL") + ";\nINSERT INTO notes VALUES ('x", N1, 1,
         N(1)},
        {"another statement without its ;", INS + row(1, "NULL") + ";\nUNLOCK TABLES", N1, 1, N(1)},
        {"not a values list", "INSERT INTO bugs SET id = 1;", "", 1, N(0)},
        {"values that are no SQL value",
         INS + row(1, "NULL") + ";" + INS + row(2, "0x1F") + ";" + INS + row(3, "TRUE") + ";", N1, 1, N(1)},
        {"a sign on its own", INS + row(1, "NULL") + ";" + INS + row(2, "- 5") + ";", N1, 1, N(1)},
        {"rows without a comma between them", INS + row(1, "NULL") + row(2, "NULL") + ";", N1, 1, N(1)},
        {"statements, but none of bugs: a dump of another table",
         "DROP TABLE IF EXISTS `notes`;\nINSERT INTO `notes` VALUES (1,2,1,'a',NULL,NULL,NULL,NULL);\n", "", 1, N(0)},
        {"compressed data", "\x1F\x8B\x08;" + INS + row(1, "NULL") + ";", "", 1, N(0)},
        {"DELIMITER without a terminator", INS + row(1, "NULL") + ";\nDELIMITER \n" + INS + row(2, "NULL") + ";", N1,
         1, N(1)},
        {"a CREATE TABLE of bugs ends before its column list does",
         "CREATE TABLE bugs (id int, lon int, lat int; );\nINSERT INTO bugs VALUES (1,2,1);", "", 1, N(0)},
        {"a single ; while the delimiter is ;;", "DELIMITER ;;\n" + INS + row(1, "NULL") + ";\n", N1, 1, N(1)},
        {"the row left out before the fault still counts", INS + row(0, "NULL") + "," + row(2, "'a',") + ";", "",
         1, N(0, 1)},
    };
}

std::vector<Case> value_cases()
{
    // Small enough to follow by hand. A cut under bytes8 leaves 8 - 3 = 5 bytes before the mark,
    // so the nine decoded bytes of &amp;abcd keep just &amp;. Under chars5 the mark weighs one and
    // leaves four: abc with a 4-byte character weighs 5 and passes, abcd with one weighs 6 and
    // becomes abcd and the mark.
    const limit bytes8{measure::bytes, 8}, chars5{measure::characters, 5};
    // One byte less than the 1021 that remain beside the mark under the default limit. A 2-byte
    // character after it would reach 1022 and is dropped whole; after 1017 letters a 4-byte
    // character ends exactly at 1021 and stays.
    const string A1020(1020, 'a');
    // Replacement comes before the cut, and replaced characters count even when the cut then drops
    // them. Under bytes8, ab and two bad bytes weigh 2 + 3 + 3 = 8 and pass; abc and two weigh 9,
    // and as 3 + 3 is more than 5 only abc is kept. Both rows together give four replaced and one
    // cut. Dumps with a raw 0 byte need the string constructor with a length, as a plain literal
    // would end there.
    return {
        {"escapes", text_dump("'\\'\\\"\\\\\\%\\_\\x\\q\\\xC3\xA9|\\n\\r\\t|\\0\\b\\Z'"),
         text_node("&apos;&quot;\\\\%\\_xq\xC3\xA9|&#10;&#13;&#9;|\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"), 0,
         N(1, 0, 3)},
        {"a backslash before each byte of a character: the bytes still make it",
         text_dump("'\\\xC3\\\xA9|\\\xF0\\\x9F\\\x98\\\x80'"), text_node("\xC3\xA9|\xF0\x9F\x98\x80"), 0, N(1)},
        {"doubled quotes, the other quote as it is", text_dump("'a''b\"c'") + text_dump("\"a\"\"b'c\""),
         text_node("a&apos;b&quot;c") + text_node("a&quot;b&apos;c"), 0, N(2)},
        {"XML's characters escaped, raw line breaks and tabs kept", text_dump("'<&>\t\r\n&amp;'"),
         text_node("&lt;&amp;&gt;&#9;&#13;&#10;&amp;amp;"), 0, N(1)},
        {"NULL and '' make no tag; numbers are their text",
         "INSERT INTO bugs VALUES (1,2,1,'',null,'',\"\",NULL),(2,2,1,-1.5E+3,007,.5,5.,+1);",
         node("1", "1", "2") +
             node("2", "1", "2",
                  {{"text", "-1.5E+3"}, {"type", "007"}, {"last_changed", ".5"}, {"date_created", "5."},
                   {"nearby_place", "+1"}}),
         0, N(2)},
        {"raw 0 bytes and control bytes replaced; DEL and C1 kept",
         text_dump(string("'a\0b\x01\x1F\x7F\xC2\x85\x0B'", 11)),
         text_node("a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD\x7F\xC2\x85\xEF\xBF\xBD"), 0, N(1, 0, 4)},
        {"each maximal invalid subpart of UTF-8 replaced once",
         text_dump("'\xE2\x82x|\xED\xA0\x80|\xF0\x80|\xC0\xAF|\xFF|\xF4\x90\x80\x80|\x80|\xF0\x9F\x98'"),
         text_node("\xEF\xBF\xBDx|" + string(3 * 3, 'R') + "|" + string(2 * 3, 'R') + "|" + string(2 * 3, 'R') +
                   "|" + string(3, 'R') + "|" + string(4 * 3, 'R') + "|" + string(3, 'R') + "|" + string(3, 'R')),
         0, N(1, 0, 1 + 3 + 2 + 2 + 1 + 4 + 1 + 1)},
        {"U+FFFE and U+FFFF replaced, U+FFFD and 4-byte characters kept",
         text_dump("'\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD\xF0\x9F\x98\x80'"),
         text_node("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80"), 0, N(1, 0, 2)},
        {"1024 bytes pass, 1025 are cut to 1021 and the mark",
         text_dump("'" + A1020 + "aaaa'") + text_dump("'" + A1020 + "aaaaa'"),
         text_node(A1020 + "aaaa") + text_node(A1020 + "a\xE2\x80\xA6"), 0, N(2, 0, 0, 1)},
        {"the cut keeps whole characters: 2 and 4 bytes across the budget",
         text_dump("'" + A1020 + "\xC3\xA9xyz'") + text_dump("'" + A1020.substr(2) + "\xF0\x9F\x98\x80xyz'") +
             text_dump("'" + A1020.substr(3) + "\xF0\x9F\x98\x80xyzw'"),
         text_node(A1020 + "\xE2\x80\xA6") + text_node(A1020.substr(2) + "\xE2\x80\xA6") +
             text_node(A1020.substr(3) + "\xF0\x9F\x98\x80\xE2\x80\xA6"),
         0, N(3, 0, 0, 3)},
        {"the cut weighs decoded bytes: an entity's text is five, an escape one, CR LF two",
         text_dump("'&amp;abcd'") + text_dump("'\\'\\'\\'\\'\\'\\'\\'\\''") + text_dump("'abcd\r\nxyz'"),
         text_node("&amp;amp;\xE2\x80\xA6") + text_node("&apos;&apos;&apos;&apos;&apos;&apos;&apos;&apos;") +
             text_node("abcd&#13;\xE2\x80\xA6"),
         0, N(3, 0, 0, 2), bytes8},
        {"a replacement weighs its three bytes",
         text_dump("'ab\xFF\xFF'") + text_dump("'abc\xFF\xFF'"),
         text_node("ab\xEF\xBF\xBD\xEF\xBF\xBD") + text_node("abc\xE2\x80\xA6"), 0, N(2, 0, 4, 1), bytes8},
        {"characters: a 4-byte one weighs two, the mark one",
         text_dump("'abc\xF0\x9F\x98\x80'") + text_dump("'abcd\xF0\x9F\x98\x80'") +
             text_dump("'\xC3\xA9\xE2\x82\xAC\xC3\xA9\xE2\x82\xAC\xC3\xA9\xC3\xA9'"),
         text_node("abc\xF0\x9F\x98\x80") + text_node("abcd\xE2\x80\xA6") +
             text_node("\xC3\xA9\xE2\x82\xAC\xC3\xA9\xE2\x82\xAC\xE2\x80\xA6"),
         0, N(3, 0, 0, 2), chars5},
        {"the timestamp is the value's even when its tag is cut",
         "INSERT INTO bugs (id, lat, lon, last_changed) VALUES (1,1,2,'2024-01-02 03:04:05');",
         node("1", "1", "2", {{"last_changed", "2024-01-0\xE2\x80\xA6"}}, "2024-01-02T03:04:05Z"), 0, N(1, 0, 0, 1),
         limit{measure::characters, 10}},
        {"every tag is cut on its own",
         "INSERT INTO bugs VALUES (1,2,1,'abcdefghi','abcdefgh','abcdefghij',NULL,'x');",
         node("1", "1", "2",
              {{"text", "abcde\xE2\x80\xA6"}, {"type", "abcdefgh"}, {"last_changed", "abcde\xE2\x80\xA6"},
               {"nearby_place", "x"}}),
         0, N(1, 0, 0, 2), bytes8},
    };
}

std::vector<Case> row_cases()
{
    // One row per id, lat or lon form; the kept ones in order.
    auto rows = [](const std::vector<string>& values) {
        // Names its columns as id, lat, lon, unlike the default order, so the tuples below read
        // latitude first.
        string out = "INSERT INTO bugs (id, lat, lon) VALUES ";
        for (size_t k = 0; k < values.size(); ++k)
            out += (k ? ",\n" : "") + values[k];
        return out + ";";
    };
    // One fraction digit more than the 24 that are kept, so each coordinate that uses it adds one
    // to the cut count.
    const string D25 = "0.1234567890123456789012345";
    // A row is left out when its id or a coordinate is unusable, while a bad last_changed costs
    // only the timestamp attribute and keeps the row and its tag. Dropped fraction digits count as
    // cut unless they are zeros: in the 24-digit case rows 1 and 2 give two each, row 3 one, rows
    // 4 and 5 none, five in all. Repairs in a row that is left out are not counted. The last
    // timestamp accepted, 2106-02-07 06:28:15, is second 2^32 - 1 of Unix time.
    return {
        {"ids: digits only, leading zeros dropped, 1 to 2^63-1",
         rows({"('12',1,2)", "(007,1,2)", "('0009223372036854775807',1,2)", "(0,1,2)", "('00',1,2)", "(-1,1,2)",
               "(1.0,1,2)", "(1e3,1,2)", "(9223372036854775808,1,2)", "('',1,2)", "(NULL,1,2)", "(' 1',1,2)",
               "('+1',1,2)", "('1 ',1,2)"}),
         node("12", "1", "2") + node("7", "1", "2") + node("9223372036854775807", "1", "2"), 0, N(3, 11)},
        {"coordinates as plain decimals",
         rows({"(1,'1.50',1e1)", "(2,-0,-0.000)", "(3,.5,5.)", "(4,+5,'1.5E-3')", "(5,0009.50,-180)",
               "(6,90,180.0000)", "(7,-90.0,'-1e2')", "(8,9e-1,'123E-1')", "(9,'0.0e5',0.00001e5)",
               "(10,1.5e+1,-.25)"}),
         node("1", "1.5", "10") + node("2", "0", "0") + node("3", "0.5", "5") + node("4", "5", "0.0015") +
             node("5", "9.5", "-180") + node("6", "90", "180") + node("7", "-90", "-100") +
             node("8", "0.9", "12.3") + node("9", "0", "1") + node("10", "15", "-0.25"),
         0, N(10)},
        {"24 fraction digits kept, more dropped and counted as cut",
         rows({"(1," + D25 + ",-" + D25 + ")", "(2,1e-25,'-1e-25')", "(3,0.1000000000000000000000000001,1)",
               "(4,0.10000000000000000000000000,1)", "(5,1e-24,1)"}),
         node("1", "0.123456789012345678901234", "-0.123456789012345678901234") + node("2", "0", "0") +
             node("3", "0.1", "1") + node("4", "0.1", "1") + node("5", "0.000000000000000000000001", "1"),
         0, N(5, 0, 0, 5)},
        {"hundreds of digits: leading zeros of an id, fraction digits past the 24th",
         rows({"('" + string(300, '0') + "7', 1." + string(300, '0') + ", -" + D25 + string(300, '9') + ")",
               "(8, 0." + string(300, '0') + "1, '" + string(300, '0') + "1.5e" + string(300, '0') + "1')"}),
         node("7", "1", "-0.123456789012345678901234") + node("8", "0", "15"), 0, N(2, 0, 0, 2)},
        {"an unquoted number longer than a read, read in pieces",
         rows({"(9, 1, 0." + string(3 << 20, '0') + "1)"}), node("9", "1", "0"), 0, N(1, 0, 0, 1)},
        {"off the globe, not a number, NULL or '': left out",
         rows({"(1,90.0000001,0)", "(2,0,180.0000001)", "(3,-91,0)", "(4,0,'-180.5')", "(5,1e400,0)",
               "(6,'abc',0)", "(7,'',0)", "(8,NULL,0)", "(9,0,'1e')", "(10,0,' 1')", "(11,0,'1 ')", "(12,'.',0)",
               "(13,0,'1.2.3')", "(14,'--1',0)", "(15,'0x10',0)", "(16,0,'1e+')",
               "(17,90.0000000000000000000000001,0)", "(18,1,2)"}),
         node("18", "1", "2"), 0, N(1, 17)},
        {"timestamps: real dates from 1970-01-01 00:00:01 to 2106-02-07 06:28:15",
         "INSERT INTO bugs (id, lat, lon, last_changed) VALUES (1,0,0,'2024-02-29 12:00:00'),"
         "(2,0,0,'2023-02-29 12:00:00'),(3,0,0,'1970-01-01 00:00:00'),(4,0,0,'1970-01-01 00:00:01'),"
         "(5,0,0,'2106-02-07 06:28:15.999999'),(6,0,0,'2106-02-07 06:28:16'),(7,0,0,'2020-01-01 24:00:00'),"
         "(8,0,0,'2020-01-01 00:00:00.1234567'),(9,0,0,'2020-01-01 00:00:00.'),(10,0,0,'2020-01-01T00:00:00'),"
         "(11,0,0,'2020-04-31 00:00:00'),(12,0,0,'2000-02-29 23:59:59'),(13,0,0,'1900-02-29 00:00:00'),"
         "(14,0,0,'2020-12-31 23:59:60'),(15,0,0,'2020-1-01 00:00:00'),(16,0,0,'2020-01-01 00:00:00 ');",
         node("1", "0", "0", {{"last_changed", "2024-02-29 12:00:00"}}, "2024-02-29T12:00:00Z") +
             node("2", "0", "0", {{"last_changed", "2023-02-29 12:00:00"}}) +
             node("3", "0", "0", {{"last_changed", "1970-01-01 00:00:00"}}) +
             node("4", "0", "0", {{"last_changed", "1970-01-01 00:00:01"}}, "1970-01-01T00:00:01Z") +
             node("5", "0", "0", {{"last_changed", "2106-02-07 06:28:15.999999"}}, "2106-02-07T06:28:15Z") +
             node("6", "0", "0", {{"last_changed", "2106-02-07 06:28:16"}}) +
             node("7", "0", "0", {{"last_changed", "2020-01-01 24:00:00"}}) +
             node("8", "0", "0", {{"last_changed", "2020-01-01 00:00:00.1234567"}}) +
             node("9", "0", "0", {{"last_changed", "2020-01-01 00:00:00."}}) +
             node("10", "0", "0", {{"last_changed", "2020-01-01T00:00:00"}}) +
             node("11", "0", "0", {{"last_changed", "2020-04-31 00:00:00"}}) +
             node("12", "0", "0", {{"last_changed", "2000-02-29 23:59:59"}}, "2000-02-29T23:59:59Z") +
             node("13", "0", "0", {{"last_changed", "1900-02-29 00:00:00"}}) +
             node("14", "0", "0", {{"last_changed", "2020-12-31 23:59:60"}}) +
             node("15", "0", "0", {{"last_changed", "2020-1-01 00:00:00"}}) +
             node("16", "0", "0", {{"last_changed", "2020-01-01 00:00:00 "}}),
         0, N(16)},
        {"repairs in left-out rows and unwritten columns are not counted",
         "INSERT INTO bugs (id, lat, lon, text, extra) VALUES (0,1,2,'\xFF',''),(1,1,2,'a','\xFF\x01'),"
         "(2,100,2,'\xFF',''),(3,0.1234567890123456789012345,200,'a','');",
         node("1", "1", "2", {{"text", "a"}}), 0, N(1, 3)},
    };
}

// The replacement character in the hand-written expectations above: 'RRR'
// stands for its three bytes where many follow each other.
string expand_replacements(const string& s)
{
    // Works from left to right in steps of three, so nine letters R become three characters.
    // Expected text must therefore not contain RRR for its own sake.
    string out;
    for (size_t k = 0; k < s.size(); ++k) {
        // Near the end compare looks at the shorter remainder, which cannot equal RRR, so no
        // separate bounds check is needed. The skip of 2 and the loop's step together pass the
        // three letters.
        if (s.compare(k, 3, "RRR") == 0) {
            out += "\xEF\xBF\xBD";
            k += 2;
        } else {
            out += s[k];
        }
    }
    return out;
}

// Holds the hand-written result against the model first and then against the real reader, not the
// two against each other. When they fail together the expectation is the likely culprit; when one
// fails, that side is.
void check_table(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        dump_model::result want{dump_model::doc_head + expand_replacements(c.nodes) + dump_model::doc_tail,
                                c.status, c.n};
        string d = compare(want, dump_model::convert(c.dump, c.lim));
        EXPECT_EQ(d, "") << "model, case \"" << c.what << "\"\ndump: " << show(c.dump);
        // The same dump in four ways of reading. Results must not depend on where a read ends, and
        // one byte at a time puts such an end inside each token that is longer than a byte.
        for (Reads how : {Reads{Reads::whole}, Reads{Reads::bytewise}, Reads{Reads::mixed, 7},
                          Reads{Reads::interrupted, 5}}) {
            RealRun got = run_real(c.dump, c.lim, how);
            d = compare(want, got.result);
            EXPECT_EQ(d, "") << "convert_dump, reads " << how.kind << ", case \"" << c.what
                             << "\"\ndump: " << show(c.dump);
            // Only the start of the message is checked: rfind with position 0 can match nowhere
            // but at the front. The line number and the wording behind it are left open, as the
            // model has no message to compare with.
            if (c.status == 1) {
                EXPECT_EQ(got.err.rfind("kelvarin-strict: line ", 0), 0u) << c.what << ": " << got.err;
            }
        }
        // Two extremes: tiny sizes, where nearly each INSERT line starts a stretch and output can
        // hardly wait for its turn, and roomier ones where a stretch spans a line or two and
        // finished output may be held back.
        for (const Stretches& st : {Stretches{1, 64, 1}, Stretches{40, 4096, 1 << 20}}) {
            RealRun got = run_real(c.dump, c.lim, Reads{Reads::interrupted, 11}, &st);
            EXPECT_EQ(compare(want, got.result), "")
                << "in stretches of " << st.stretch << ", ring " << st.ring << ", case \"" << c.what
                << "\"\ndump: " << show(c.dump);
        }
    }
}

TEST(DumpModel, Grammar) { check_table(grammar_cases()); }
TEST(DumpModel, Faults) { check_table(fault_cases()); }
TEST(DumpModel, Values) { check_table(value_cases()); }
TEST(DumpModel, Rows) { check_table(row_cases()); }

// Dumps where a guessed start is wrong: a line that starts with INSERT
// inside a string or a comment, a context that changes between guesses,
// a failure after many stretches. Read in stretches of every size from one
// line to several, each must give the model's document, counts and status.
TEST(DumpModel, WrongGuessesOfStretchesAreDropped)
{
    // Thirty plain rows, one to a line, so that each line is a place where a stretch may start.
    // Put before and after the awkward text, they show whether reading recovers its place.
    string lines;
    for (int id = 1; id <= 30; ++id)
        lines += INS + row(id, "'t" + std::to_string(id) + "'") + ";\n";
    // Row 100 holds a line break and then what looks like an INSERT of row 101. The quotes in it
    // are escaped, so the string runs on to the quote after z; a reader that starts at the inner
    // line takes text for a statement.
    const string in_string = INS + row(100, "'a\nINSERT INTO `bugs` VALUES " + row(101, "\\'x\\'") + ";\nREPLACE z'") + ";\n";
    // The line inside the block comment is a complete, valid INSERT. A reader that starts there
    // and is believed would write a node 102 that the model's document does not have.
    const string in_comment = "/*\nINSERT INTO `bugs` VALUES " + row(102, "'c'") + ";\n*/\n# INSERT\n-- x\n";
    // From here on (1,2,3,'r') is lat 1, lon 2, id 3. The eight-value rows that follow in the dump
    // no longer fit four columns, so it ends with status 1, and stretches read ahead with the old
    // order must not reach the output.
    const string reordered = "CREATE TABLE `bugs` (`lat` int, `lon` int, `id` int, `text` text);\n";
    // Row 104 starts a line while ;; is in force, so a reader that begins there under the usual ;
    // works with the wrong terminator.
    const string delimiter = "DELIMITER ;;\n" + INS + row(103, "';'") + ";;\nINSERT INTO `bugs` VALUES " +
                             row(104, "'d'") + ";;\nDELIMITER ;\n";
    // The middle line belongs to a string of another table. Read as a statement it would be a bugs
    // row with too few values and so a false fault.
    const string other_table = "INSERT INTO `other` VALUES ('\nINSERT INTO `bugs` VALUES (1);\n');\n";
    string long_text = "'open\n";
    // About 127,000 bytes in a single string, more than the largest ring of 65,536 used below,
    // with 2000 lines that look like starts. The value is also far over the default limit, so the
    // text tag of row 105 is cut.
    for (int k = 0; k < 2000; ++k)
        long_text += "INSERT INTO `bugs` VALUES " + row(200 + k, "\\'i\\'") + ";\n";
    const string open_string = INS + row(105, long_text + "'") + ";\n";
    const std::pair<const char*, string> dumps[] = {
        {"a line starting INSERT inside a string", lines + in_string + lines},
        {"thousands of lines starting INSERT inside one string", lines + open_string + lines},
        {"lines starting INSERT inside a block comment", lines + in_comment + lines},
        {"CREATE TABLE between rows changes the column order", lines + reordered + INS + "(1,2,3,'r');\n" + lines},
        {"DELIMITER between rows", lines + delimiter + lines},
        {"an INSERT line inside another table's string", other_table + lines + other_table + lines},
        {"the table only after other tables", other_table + other_table + MYSQLDUMP_HEAD + lines + MYSQLDUMP_TAIL},
        {"a statement that cannot be read after many stretches", lines + lines + INS + "(1,2;\n" + lines},
        {"a dump cut off inside a string", lines + INS + row(7, "'cut") + lines},
        {"no table bugs at all", other_table + other_table + other_table},
    };
    // Each dump goes through four stretch sizes and three ring sizes, twelve combinations, all
    // against the one model result.
    for (const auto& d : dumps) {
        dump_model::result want = dump_model::convert(d.second, dump_model::DEFAULT_LIMIT);
        for (size_t stretch : {size_t{1}, size_t{30}, size_t{200}, size_t{700}}) {
            for (size_t ring : {size_t{64}, size_t{1000}, size_t{1} << 16}) {
                // The stretch of 1 is the only odd one, so it alone runs with a waiting size of 1
                // byte; the others may hold back up to 1 MiB.
                Stretches st{stretch, ring, stretch % 2 ? 1 : size_t{1} << 20};
                RealRun got = run_real(d.second, dump_model::DEFAULT_LIMIT, Reads{Reads::mixed, stretch + ring}, &st);
                EXPECT_EQ(compare(want, got.result), "")
                    << d.first << ", in stretches of " << stretch << ", ring " << ring;
                // The model gives no message, so a single reader supplies the wanted one. Reading
                // in stretches must report the same text, line number included, however far ahead
                // other stretches had got when the fault was found.
                RealRun one = run_real(d.second, dump_model::DEFAULT_LIMIT, Reads{Reads::whole});
                EXPECT_EQ(got.err, one.err) << d.first << ": the message of one reader";
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Random dumps: a seeded generator whose every choice serves one rule (the
// comment at each says which), run through the model and the real reader.

class DumpGenerator {
public:
    // The same seed gives the same dump again in the same build, which is what makes a reported
    // seed useful. Between standard libraries it may differ, because the result of std::shuffle
    // and the order in which operands of + are evaluated are not fixed.
    explicit DumpGenerator(uint64_t seed) : rng_(seed) {}

    // The limit this dump was built to press against. generate() may change it, so it has to be
    // read after that call, and model and reader must both be given it.
    limit lim = dump_model::DEFAULT_LIMIT;

    // Meant to be called once per generator. The statements are made in the order they appear,
    // because each may depend on what came before: the column order, the delimiter in force and
    // the next id are carried in the members below.
    string generate()
    {
        // The limit: the default, or small ones in either measure so that
        // short values meet the cut often.
        if (percent(40))
            lim = {percent(50) ? measure::bytes : measure::characters, percent(50) ? 3 + below(40) : 1 + below(12)};
        // The mark takes three bytes, and the small limits above can come out as 1 or 2. In
        // characters the mark weighs one, so there 1 is already enough.
        if (lim.unit == measure::bytes && lim.max < 3)
            lim.max = 3;
        // Values over 1 MiB, longer than the input buffer, now and then.
        huge_ = percent(3);
        // Dumps that cannot be read to their end, now and then: the faults
        // below happen only in them, so that most dumps are read through.
        faulty_ = percent(15);
        string out;
        if (percent(1))  // compressed data is refused
            out += pick({"\x1F\x8B", "BZh", "\xFD\x37zXZ", "\x28\xB5\x2F\xFD"});
        if (percent(3)) {  // a dump of another table: statements, none of bugs
            out += "/*!40101 SET NAMES utf8 */;\n";
            // The count may be 0. The dump is then only a conditional comment and its semicolon,
            // which is no statement and gives status 0 rather than the fault of a dump of another
            // table.
            for (size_t k = below(3); k > 0; --k)
                out += percent(50) ? insert_other() : other_statement();
            return out;
        }
        if (percent(60))
            out += prologue();
        for (size_t k = 1 + below(7); k > 0; --k)
            out += statement();
        // A plain ; is right here, since delimiter_block puts the delimiter back before it
        // returns.
        if (percent(50))
            out += "/*!40000 ALTER TABLE `bugs` ENABLE KEYS */;\nUNLOCK TABLES;\n-- Dump completed\n";
        // The input ends anywhere: inside a quote, a comment, a statement.
        if (faulty_ && percent(30) && !out.empty())
            out.resize(below(out.size()));
        return out;
    }

private:
    std::mt19937_64 rng_;
    bool huge_ = false;
    bool faulty_ = false;
    // The terminator in force at the point being written. Statement makers that can run inside a
    // delimiter_block end with it and also hide it in quotes and comments, so it must change
    // exactly where the text has a DELIMITER line.
    string delimiter_ = ";";
    // Mirrors what a reader has to remember. It starts as the default order and is replaced by
    // create_bugs, but not by an INSERT's own column list.
    std::vector<string> order_ = {"id", "lon", "lat", "text", "type", "last_changed", "date_created",
                                  "nearby_place"};  // of an INSERT without a column list
    // Taken and raised by id_value. insert_other uses it without raising it, so another table's
    // rows carry ids that bugs rows may have as well.
    uint64_t next_id_ = 1;

    // n must not be 0, so callers that pass a size first make sure it is not empty.
    size_t below(size_t n) { return static_cast<size_t>(rng_() % n); }
    bool percent(size_t p) { return below(100) < p; }
    // The options must not be empty and should be literals: the returned pointer outlives the list
    // it came from. As the result is a C string, text with a 0 byte cannot be passed this way and
    // is built with a length instead.
    const char* pick(std::initializer_list<const char*> options)
    {
        return options.begin()[below(options.size())];
    }

    // Between tokens: mostly nothing or a blank; line breaks (mysqldump's
    // `),\n(`), CR LF, tabs; rarely a comment.
    string gap()
    {
        // Works out to 49 in 100 nothing, 21 a single blank, 27 other white space and 3 a comment.
        if (percent(70))
            return percent(70) ? "" : " ";
        if (percent(90))
            return pick({"\n", "\r\n", "\t", "  ", " \n ", "\f", "\v"});
        // The comments hold a semicolon or a quote, which must neither end the statement nor open
        // a string. The line comments bring their own line break, or they would swallow the token
        // that follows.
        return pick({"/* c; 'x */", "-- c;'\n", "#c\n", "/*!40000 c */"});
    }

    // Keywords in any case.
    string keyword(const char* k)
    {
        string out = k;
        // 0 leaves the word in capitals, 1 makes it all small, 2 decides letter by letter.
        int how = static_cast<int>(below(3));
        for (char& c : out)
            if (how == 1 || (how == 2 && percent(50)))
                c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        return out;
    }

    // Names bare or quoted; the last part of a table's name counts.
    string name(const string& n)
    {
        // A name that contains a quote character cannot stand bare, so it goes on to be quoted;
        // others are left bare three times in ten.
        if (n.find_first_of("`\"") == string::npos && percent(30))
            return n;
        char q = percent(90) ? '`' : '"';  // double quotes: the dump tool's ANSI mode
        // Only the quote in use is doubled. The column te`xt becomes `te``xt` in backquotes but
        // "te`xt" in double quotes.
        string quoted(1, q);
        for (char c : n)
            quoted += c == q ? string(2, q) : string(1, c);
        return quoted + q;
    }
    string bugs_table()
    {
        // The last part is exactly bugs in each form. Its case is not varied as it is for columns,
        // because Bugs and BUGS are other tables.
        switch (below(7)) {
        case 0: return "bugs";
        case 1: return "db.`bugs`";
        case 2: return "`db`.`bugs`";
        case 3: return "db.bugs";
        case 4: return percent(50) ? "\"bugs\"" : "\"db\".\"bugs\"";  // ANSI mode
        default: return "`bugs`";
        }
    }
    string other_table()
    {
        // Near misses: another case, a longer name, bugs as the database instead of the table, and
        // a doubled quote inside the name. Taking one of them for bugs would add rows the model
        // leaves out.
        return pick({"`notes`", "`Bugs`", "bugs_old", "`db`.`bugs2`", "`bugs`.`notes`", "`bu``gs`", "BUGS",
                     "\"notes\"", "\"bu\"\"gs\""});
    }

    // Column names in any case (matched without regard to it).
    string column(const string& n)
    {
        string out = n;
        if (percent(15))
            for (char& c : out)
                c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return name(out);
    }

    // mysqldump's head, with its conditional comments and the sandbox line.
    string prologue()
    {
        string out;
        if (percent(50))
            out += "/*M!999999\\- enable the sandbox mode */ \n";
        out += "-- MySQL dump 10.13\n--\n-- Host: localhost\n-- ------\n"
               "/*!40101 SET @OLD_CHARACTER_SET_CLIENT=@@CHARACTER_SET_CLIENT */;\n"
               "/*!40103 SET TIME_ZONE='+00:00' */;\n\n"
               "DROP TABLE IF EXISTS `bugs`;\n";
        // Without the definition order_ keeps its starting value, which is also what a reader
        // falls back on when no CREATE TABLE was seen.
        if (percent(70))
            out += create_bugs();
        out += "LOCK TABLES `bugs` WRITE;\n/*!40000 ALTER TABLE `bugs` DISABLE KEYS */;\n";
        return out;
    }

    string statement()
    {
        // The steps give 55 in 100 inserts into bugs, 8 into other tables, 6 definitions of bugs,
        // 3 of other tables, 6 delimiter blocks, 10 other statements and 12 comments or empty
        // statements.
        size_t r = below(100);
        if (r < 55)
            return insert_bugs();
        if (r < 63)
            return insert_other();
        if (r < 69)
            return create_bugs();
        // order_ stays as it is, since another table's definition must not change how bugs rows
        // are read. The fixed semicolon is correct because this function is not used inside a
        // delimiter_block.
        if (r < 72)
            return "CREATE TABLE " + other_table() + " (`lat` int, `id` int, `x` text);\n";
        if (r < 78)
            return delimiter_block();
        if (r < 88)
            return other_statement();
        return comments();
    }

    // Comments and empty statements between statements.
    string comments()
    {
        // 1100 to 1299 KiB of stars. In a block comment the closing star follows more than a
        // million others, so the reader has to find the end behind a long run of half matches,
        // across several fillings of its buffer.
        if (huge_ && percent(20)) {  // longer than the input buffer
            string body((1100 + below(200)) * 1024, '*');
            return percent(50) ? "/*" + body + "*/\n" : pick({"-- ", "#"}) + body + "\n";
        }
        switch (below(6)) {
        case 0: return "-- INSERT INTO `bugs` VALUES (1,2,3);\n";
        case 1: return "# INSERT INTO bugs\n";
        case 2: return "/* INSERT INTO `bugs` VALUES ('; */\n";
        case 3: return "/*!40101 SET NAMES utf8 */" + delimiter_ + "\n";
        case 4: return delimiter_ + "\n";  // an empty statement
        default: return "--\n\n";
        }
    }

    // Statements skipped whole, with quotes that hide the delimiter.
    string other_statement()
    {
        // Each statement ends with the delimiter in force, and several also carry it in a place
        // where it must not count. These are skipped whole, so ending one too early would turn its
        // remainder into a statement of its own.
        switch (below(8)) {
        // The length 13 keeps the 0 byte and the two bytes behind it; without it the string would
        // stop after the 1.
        case 7: return string("SET @z = 1\0\x01\xFF", 13) + delimiter_ + "\n";  // any byte outside quotes
        case 0: return "SET NAMES utf8mb4" + delimiter_ + "\n";
        // With ; in force the string is 'x;\';' and holds two delimiters: the escaped quote does
        // not close it.
        case 1: return "SET @a = 'x" + delimiter_ + "\\'" + delimiter_ + "'" + delimiter_ + "\n";
        case 2: return "LOCK TABLES `bugs` WRITE" + delimiter_ + "\n";
        case 3: return "USE `db" + delimiter_ + "`" + delimiter_ + "\n";
        case 4: return "--x INSERT INTO bugs VALUES (1,2,3)" + delimiter_ + "\n";  // not a comment: no blank
        // Three traps in a row: the doubled quote keeps the string open over the first delimiter,
        // the line comment hides the second, and only the one on the next line ends the statement.
        case 5: return "SELECT \"a\"\"" + delimiter_ + "\" -- " + delimiter_ + "\n" + delimiter_ + "\n";
        default: return "ALTER TABLE `bugs` DISABLE KEYS" + delimiter_ + "\n";
        }
    }

    // Another table's rows, holding strings that look like bugs rows.
    string insert_other()
    {
        // Each row carries a string with a whole bugs insert and its delimiter. A reader that
        // looks for INSERT without minding quotes finds a false statement here.
        string out = keyword("INSERT") + " INTO " + other_table() + " VALUES ";
        for (size_t k = 1 + below(3); k > 0; --k) {
            out += "(" + std::to_string(next_id_) + "," + string_value() +
                   ",'INSERT INTO `bugs` VALUES (1,2,3)" + delimiter_ + "'," + string_value() + ")";
            out += k > 1 ? ",\n" : "";
        }
        return out + delimiter_ + "\n";
    }

    // A table definition of bugs: the order of INSERTs without a list.
    string create_bugs()
    {
        // With true the five optional columns all stay. id, lon or lat can be missing only in a
        // faulty dump, and then a later INSERT without a list cannot be read.
        std::vector<string> cols = column_set(true);
        string out = keyword("CREATE") + " " + (percent(5) ? keyword("OR REPLACE") + " " : "") +
                     (percent(5) ? keyword("TEMPORARY") + " " : "") + keyword("TABLE") + " ";
        if (percent(20))
            out += keyword(percent(90) ? "IF NOT EXISTS" : "IF EXISTS") + " ";
        out += bugs_table();
        // The columns drawn above are dropped in this case. order_ must go back to the default and
        // not keep the previous definition, because that is what the reader does after a CREATE
        // TABLE without a column list.
        if (percent(3)) {  // no columns said: the default order again
            order_ = {"id", "lon", "lat", "text", "type", "last_changed", "date_created", "nearby_place"};
            return out + " LIKE `other`" + delimiter_ + "\n";
        }
        out += " (\n";
        // Some types hold commas, parentheses and key words inside quotes or brackets, so a reader
        // that splits at each comma would invent columns. The 7 in the loop below is the length of
        // this array and has to change with it.
        static const char* const types[] = {
            "bigint(20) NOT NULL DEFAULT 0", "decimal(10,7) NOT NULL", "text NOT NULL",
            "enum('a,b','c)') DEFAULT 'x,('", "varchar(255) COMMENT 'KEY (a, b);'", "datetime DEFAULT NULL",
            "int(11) CHECK (`type` IN (0,1))"};
        // Each column ends with a comma, which the primary key line after the loop makes right: it
        // is always written and is the first item without one.
        for (const string& c : cols)
            out += "  " + column(c) + " " + types[below(7)] + ",\n";
        // Items that are not columns.
        out += pick({"  PRIMARY KEY (`id`)", "  primary key (id)"});
        if (percent(50))
            out += ",\n  KEY `last_changed` (`last_changed`,`id`)";
        if (percent(30))
            out += ",\n  UNIQUE KEY `u` (`id`),\n  FULLTEXT KEY `f` (`text`)";
        if (percent(20))
            out += ",\n  CONSTRAINT `c` FOREIGN KEY (`id`) REFERENCES `other` (`id`),\n  CHECK (`lat` < 91),\n"
                   "  SPATIAL INDEX `s` (`p`),\n  INDEX `i` (`lon`)";
        out += "\n) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4 COMMENT='rows; (bugs)'" + delimiter_ + "\n";
        // Keeps the names as drawn, not in the case or quoting they were written with, since
        // value_for compares them with bare names. It is set last, so it describes the definition
        // just finished.
        order_ = cols;
        return out;
    }

    // The columns of a table definition or a column list: all eight, some
    // left out, extra ones, in any order. id, lon and lat are rarely missing
    // (a fault).
    std::vector<string> column_set(bool keep_all_eight)
    {
        std::vector<string> cols;
        for (const char* c : {"id", "lon", "lat", "text", "type", "last_changed", "date_created", "nearby_place"}) {
            bool needed = string(c) == "id" || string(c) == "lon" || string(c) == "lat";
            // A needed column is lost only in a faulty dump, five times in a hundred. An optional
            // one is always kept when asked for, and otherwise seven times in ten.
            if (needed ? !(faulty_ && percent(5)) : keep_all_eight || percent(70))
                cols.push_back(c);
        }
        for (size_t k = below(3); k > 0; --k)
            cols.push_back(pick({"extra", "note", "id2", "lat_old", "te`xt"}));
        // TYPE is the same column as type, so a repeat has to be recognised without regard to
        // case. A repeated id or lat can decide whether the row is kept at all.
        if (percent(3))  // a column named twice: its last value counts
            cols.push_back(pick({"text", "lat", "id", "TYPE"}));
        if (percent(60))
            std::shuffle(cols.begin(), cols.end(), rng_);
        return cols;
    }

    string insert_bugs()
    {
        string out;
        // Nine of the twelve outcomes are a plain INSERT INTO; the other three have one chance
        // each.
        switch (below(12)) {
        case 0: out = keyword("REPLACE") + " " + keyword("INTO"); break;
        case 1: out = keyword("INSERT") + " " + keyword("IGNORE") + " " + keyword("INTO"); break;
        case 2:  // the other modifiers, and INTO left out
            out = keyword(pick({"INSERT", "REPLACE"})) + " " + keyword(pick({"LOW_PRIORITY", "DELAYED", "HIGH_PRIORITY"})) +
                  (percent(50) ? " " + keyword("IGNORE") : "") + (percent(50) ? " " + keyword("INTO") : "");
            break;
        default: out = keyword("INSERT") + " " + keyword("INTO");
        }
        out += " " + bugs_table() + gap();
        // A copy, so that the column list drawn below serves this statement alone and order_ still
        // describes the table for the next one.
        std::vector<string> cols = order_;
        if (percent(50)) {  // a column list, mysqldump's --complete-insert
            cols = column_set(percent(50));
            out += " (";
            for (size_t k = 0; k < cols.size(); ++k)
                out += (k ? "," + gap() : "") + column(cols[k]);
            out += ")";
        }
        out += " " + keyword(percent(95) ? "VALUES" : "VALUE") + gap();
        size_t rows = 1 + below(5);
        for (size_t r = 0; r < rows; ++r) {
            if (r > 0)
                out += pick({",", ",\n", ", ", " ,\n"}) + gap();
            out += bugs_row(cols);
        }
        // A fault after the rows: something other than a comma or the delimiter.
        if (faulty_ && percent(5))
            out += pick({" (1,2,3)", " ON DUPLICATE KEY UPDATE id=1", "'x'"});
        // One time in ten no line break follows, so the next statement starts on the same line,
        // where reading in stretches finds no start to guess.
        return out + gap() + delimiter_ + (percent(90) ? "\n" : "");
    }

    string bugs_row(const std::vector<string>& cols)
    {
        // One value per column, in the order of cols, before any fault is put in; a row without a
        // fault therefore always has the right number of values.
        std::vector<string> values;
        for (const string& c : cols)
            values.push_back(value_for(c));
        // Faults in a row: a value too few or too many, adjacent strings,
        // a token that is no SQL value.
        if (faulty_ && percent(12) && !values.empty()) {
            // Each of these leaves a row that cannot be read as it stands, or a value that is
            // wrong only in its place. The model decides which, so the generator need not know the
            // outcome.
            switch (below(4)) {
            case 0: values.pop_back(); break;
            case 1: values.push_back("NULL"); break;
            case 2: values[below(values.size())] += " 'x'"; break;
            default:
                values[below(values.size())] =
                    pick({"0x1F", "TRUE", "- 5", "'a'b", "@x", "1.2.3", "--5", "N", "_binary 5", "1e", "1e5x", "\x01"});
            }
        }
        string out = "(";
        // The first value gets a gap without a comma, so blanks and comments also appear right
        // after the opening parenthesis.
        for (size_t k = 0; k < values.size(); ++k)
            out += (k ? "," + gap() : gap()) + values[k];
        return out + gap() + ")";
    }

    string value_for(const string& column)
    {
        string c;
        for (char ch : column)
            c += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
        if (c == "id")
            return id_value();
        if (c == "lat")
            return coordinate_value(90);
        if (c == "lon")
            return coordinate_value(180);
        // In four cases out of ten last_changed falls through to the ordinary tag values, which
        // gives nodes with a last_changed tag and no timestamp. Extra columns take the same path,
        // so they too hold bytes that would need repair and must not be counted.
        if (c == "last_changed" && percent(60))
            return timestamp_value();
        // Tag values and extra columns: NULL and '' make no tag.
        if (percent(10))
            return pick({"NULL", "null", "''", "\"\""});
        if (percent(8))
            return number_text();
        return string_value();
    }

    // ids: mostly plain and rising; quoted, leading zeros, the largest,
    // past it, zero, negative, not digits.
    string id_value()
    {
        // Only these and the padded ids below raise next_id_; the fixed ones repeat, so a dump may
        // hold the same id several times.
        if (percent(85))
            return std::to_string(next_id_++);
        if (percent(3))  // hundreds of leading zeros
            return string(250 + below(100), '0') + std::to_string(next_id_++);
        return pick({"'12'", "007", "'0009223372036854775807'", "9223372036854775807", "9223372036854775808",
                     "99999999999999999999", "0", "'00'", "-3", "NULL", "''", "'1a'", "1.0", "1e3", "' 4'", "'+5'",
                     "'\xEF\xBC\x91'"});
    }

    // Coordinates: plain decimals, on and just past the globe's edge, every
    // form of the number pattern, more than 24 fraction digits, quoted,
    // NULL, '' and not numbers.
    string coordinate_value(int bound)
    {
        string b = std::to_string(bound);
        if (percent(75)) {
            // The whole part is at most bound - 1, so this common form is always on the globe: 0
            // to 89 for a latitude, 0 to 179 for a longitude. The fraction is a number without
            // padding, so 5 gives .5 and not .0000005.
            string v = (percent(30) ? "-" : "") + std::to_string(below(static_cast<size_t>(bound))) + "." +
                       std::to_string(below(10000000));
            return percent(30) ? "'" + v + "'" : v;
        }
        if (percent(1)) {  // hundreds of digits: only the first 24 of the fraction stay
            string zeros(200 + below(200), '0');
            // The exponent moves the point after hundreds of zeros: 1.000e2 is 100, which is off
            // the globe as a latitude but fine as a longitude.
            return pick({"0.", "1.", "-0."}) + zeros + (percent(50) ? "1" : "") + (percent(30) ? "e2" : "");
        }
        switch (below(8)) {
        case 0: return pick({"0", "-0", "-0.000", "+5", ".5", "5.", "-.25", "0009.50", "'1.50'", "00"});
        case 1: return pick({"1e1", "1.5E-3", "'-1e2'", "9e-1", "0.00001e5", "1.5e+1", "'0.0e5'", "1E0", "2e-0"});
        // The bound itself counts as on the globe, however it is written; the forms with a
        // trailing 1 lie just past it.
        case 2: return b + pick({"", ".0", ".0000001", ".00000000000000000000000001", "e0", ".00"});
        // The appended 0 makes the number ten times as large, -900 for a latitude, while zeros
        // behind a point leave it on the edge.
        case 3: return "-" + b + pick({"", ".0", ".0000001", "0", ".000000000000000000000000000"});
        case 4: {  // 20 to 30 fraction digits
            string v = std::to_string(below(static_cast<size_t>(bound))) + ".";
            // Zeros are made more frequent so that digits past the 24th are sometimes all zero;
            // dropping those does not count as a cut.
            for (size_t k = 20 + below(11); k > 0; --k)
                v += static_cast<char>('0' + (percent(20) ? 0 : below(10)));
            return percent(50) ? v : "-" + v;
        }
        // Exponents of twenty digits do not fit in 64 bits, so they cannot simply be parsed and
        // added. The ones near -24 fall on both sides of the last fraction digit that is kept.
        case 5: return pick({"1e-24", "1e-25", "'-1e-25'", "1e400", "1e-400", "0e99999999999999999999",
                             "1e99999999999999999999", "5e-99999999999999999999", "123456789e-7", "0.5e-23"});
        case 6: return pick({"NULL", "''", "'abc'", "'1e'", "' 1'", "'1 '", "'.'", "'1.2.3'", "'--1'", "'0x10'",
                             "'1e+'", "'+-1'", "'1,5'"});
        default: return "'" + std::to_string(below(static_cast<size_t>(bound))) + "\\." + std::to_string(below(100)) +
                        "'";  // an escape inside a number: decoded first
        }
    }

    // last_changed: real dates, both ends of the range and just past them,
    // fractions of 1 to 7 digits, days and times that do not exist, other
    // shapes.
    string timestamp_value()
    {
        if (percent(50)) {
            // Nineteen characters and the closing 0 fit with room to spare. Days stop at 28 so
            // that the date exists in each month; years run from 1970 to 2106, and most of 2106
            // lies past the range, which gives a tag without a timestamp.
            char t[40];
            std::snprintf(t, sizeof t, "%04zu-%02zu-%02zu %02zu:%02zu:%02zu", 1970 + below(137), 1 + below(12),
                          1 + below(28), below(24), below(60), below(60));
            string v = t;
            // One digit repeated 1 to 7 times. Up to six are a valid fraction, which the timestamp
            // drops; seven make the whole text no timestamp.
            if (percent(20))
                v += "." + string(1 + below(7), static_cast<char>('0' + below(10)));
            return "'" + v + "'";
        }
        return string("'") +
               pick({"1970-01-01 00:00:00", "1970-01-01 00:00:01", "2106-02-07 06:28:15", "2106-02-07 06:28:16",
                     "2106-02-07 06:28:15.999999", "1969-12-31 23:59:59", "2024-02-29 12:00:00",
                     "2023-02-29 12:00:00", "2100-02-29 00:00:00", "2000-02-29 00:00:00", "2020-04-31 00:00:00",
                     "2020-01-01 24:00:00", "2020-01-01 23:60:00", "2020-12-31 23:59:60", "2020-00-10 00:00:00",
                     "2020-01-00 00:00:00", "2020-01-01T00:00:00", "2020-01-01 00:00:00.", "2020-1-01 00:00:00",
                     "2020-01-01 00:00:00 ", "0000-00-00 00:00:00", "2020-01-01 00:00:00.1234567"}) +
               "'";
    }

    // Unquoted numbers as tag values: their text.
    string number_text()
    {
        return pick({"0", "-1.5E+3", "007", ".5", "5.", "+1", "1e5", "-0", "12345678901234567890123"});
    }

    // One piece of a string's body: its SQL text and the bytes it decodes
    // to, so that lengths can aim at the limit.
    struct Piece {
        string sql;
        size_t bytes;
    };

    // Needs the enclosing quote to double or escape the right one; the other kind goes in
    // unchanged. A piece that has a backslash also has the character it applies to, so a body
    // built by appending pieces does not end in a backslash that would take away its closing
    // quote.
    Piece piece(char quote)
    {
        string other = quote == '\'' ? "\"" : "'";
        switch (below(9)) {
        case 0:  // the quote doubled or escaped; the other quote as it is
            switch (below(3)) {
            case 0: return {string(2, quote), 1};
            case 1: return {"\\" + string(1, quote), 1};
            default: return {other, 1};
            }
        case 1: {  // every backslash escape, any other character escaped, each byte of one escaped
            // The last three put backslashes before the bytes of one character: before its first
            // byte only, or before each. Decoding has to drop them and leave the character whole.
            const char* e = pick({"\\0", "\\'", "\\\"", "\\b", "\\n", "\\r", "\\t", "\\Z", "\\\\", "\\x", "\\q",
                                  "\\N", "\\\xC3\xA9", "\\\xC3\\\xA9", "\\\xF0\\\x9F\\\x98\\\x80"});
            return {e, 1};
        }
        case 2: return {pick({"\\%", "\\_"}), 2};  // kept with their backslash
        case 3: return {pick({"&", "<", ">", "&amp;", "&lt;x", "%", "_", ";", "),(", "*/", "--"}), 1};
        case 4: {  // raw control bytes, 0 bytes, line breaks, tabs, DEL
            const char* c = pick({"\t", "\n", "\r", "\r\n", "\x01", "\x1F", "\x7F", "\x0B", "\x1A"});
            // The 0 byte is built with a length because pick returns C strings, where it would be
            // the end.
            if (percent(15))
                return {string(1, '\0'), 1};
            return {c, std::strlen(c)};
        }
        case 5: {  // characters of 2, 3 and 4 bytes; C1; U+FFFD itself
            const char* c = pick({"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xC2\x85", "\xEF\xBF\xBD",
                                  "\xF4\x8F\xBF\xBF", "\xE2\x80\xA6"});
            return {c, std::strlen(c)};
        }
        case 6: {  // invalid UTF-8 of every kind, and U+FFFE, U+FFFF
            // Broken sequences are not always left alone: the piece that happens to follow may
            // supply bytes that continue one, so the model and the reader must agree on where each
            // invalid part ends.
            const char* c = pick({"\xFF", "\x80", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80", "\xF0\x80", "\xF0\x9F\x98",
                                  "\xF4\x90\x80\x80", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xC2", "\xF8\x88\x80\x80\x80",
                                  "\xE0\x80\xAF"});
            return {c, std::strlen(c)};
        }
        default: return {string(1 + below(3), static_cast<char>('a' + below(26))), 0};
        }
    }

    // A quoted string whose decoded length is short, near the limit (so
    // that the cut falls on every kind of character), or over 1 MiB.
    string string_value()
    {
        // A character set introducer before the string.
        string introducer = percent(3) ? pick({"_binary ", "_utf8mb4", "_latin1 \n"}) : "";
        return introducer + quoted_string();
    }

    string quoted_string()
    {
        char q = percent(80) ? '\'' : '"';
        string body;
        size_t kind = below(100);
        // 1100 to 2599 KiB of letters with twenty pieces dropped in at random places, so that
        // special characters can lie anywhere in relation to the ends of the reader's buffer.
        if (huge_ && kind < 4) {
            size_t len = (1100 + below(1500)) * 1024;
            string fill(len, 'a');
            for (size_t k = 0; k < 20; ++k)  // pieces scattered through it
                fill.insert(below(fill.size()), piece(q).sql);
            return q + fill + q;
        }
        if (kind < 40) {
            // Aims a little to either side of the limit: from 7 below to 7 above when it is over
            // 8, and 0 to 3 above when it is smaller, where taking away up to 7 could wrap below
            // 0. The default limit gives 1016 to 1031.
            size_t target = lim.max > 8 ? lim.max - below(8) + below(8) : lim.max + below(4);
            if (lim.unit == measure::bytes && lim.max == 1024)
                target = 1016 + below(16);
            size_t tail = below(5);
            // Sets aside three bytes for each piece to come: a target of 1024 with four pieces
            // starts with 1012 letters, so the cut near 1021 falls among the pieces. The test
            // keeps the subtraction from wrapping when the target is smaller than what is set
            // aside.
            body = string(target > tail * 3 ? target - tail * 3 : 0, static_cast<char>('a' + below(26)));
            for (size_t k = 0; k < tail; ++k)
                body += piece(q).sql;
        } else {
            for (size_t k = below(8); k > 0; --k)
                body += piece(q).sql;
        }
        return q + body + q;
    }

    // DELIMITER for a trigger, as mysqldump writes it, with a bugs insert
    // inside sometimes; then back to ;.
    string delimiter_block()
    {
        // ;; is listed twice, so it comes up half the time; it is the one whose first half looks
        // like the usual terminator.
        string d = pick({";;", ";;", "//", "$$"});
        if (faulty_ && percent(10))
            return keyword("DELIMITER") + pick({"\n", " \n", ""});  // no terminator: a fault
        string out = keyword("DELIMITER") + " " + d + "\n";
        // Set before the statements inside the block are made, so that they end with d and hide d
        // in their quotes, and put back before the closing DELIMITER line is added.
        delimiter_ = d;
        // The trigger stands entirely in conditional comments, so to a reader that skips comments
        // nothing is left but an empty statement ended by d.
        out += "/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`localhost`*/ /*!50003 TRIGGER `t` BEFORE INSERT ON "
               "`bugs` FOR EACH ROW BEGIN SET NEW.text = 'a;b'; END */" +
               d + "\n";
        if (percent(50))
            out += insert_bugs();
        if (percent(30))
            out += other_statement();
        delimiter_ = ";";
        return out + keyword("DELIMITER") + " ;\n";
    }
};

// Reads of a dump in the random test: whole, a seeded mix, and one byte at
// a time for the smaller ones.
std::vector<Reads> reads_for(const string& dump, uint64_t seed)
{
    // The factor keeps this run's cuts apart from those of the run in stretches, which uses the
    // bare seed.
    std::vector<Reads> out = {Reads{Reads::whole}, Reads{Reads::mixed, seed * 2654435761u + 1}};
    // A call for each byte would take too long for the dumps with values over 1 MiB, so only those
    // under 16 KiB are read this way.
    if (dump.size() < 16384)
        out.push_back(Reads{Reads::bytewise});
    return out;
}

size_t random_runs()
{
    // The number of seeds to try, counted from 1: a value of 5 runs seeds 1 to 5. Text that is not
    // a number gives 0 from strtoul, and so no runs.
    const char* n = std::getenv("KELVARIN_DUMP_RUNS");
    return n ? std::strtoul(n, nullptr, 10) : 2000;
}

// With KELVARIN_DUMP_SAVE=DIR, a dump that shows a difference is kept as
// DIR/seed-N.sql, to be minimised or run through the program.
void save_dump(const string& dump, uint64_t seed)
{
    const char* dir = std::getenv("KELVARIN_DUMP_SAVE");
    if (!dir)
        return;
    string path = string(dir) + "/seed-" + std::to_string(seed) + ".sql";
    // Written in binary because the dumps hold any byte, 0 included. The directory must already
    // exist; if the file cannot be opened, nothing is kept and the test's own failure message
    // still carries the seed.
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(dump.data(), 1, dump.size(), f);
        std::fclose(f);
    }
}

TEST(DumpModel, RandomDumpsAgree)
{
    // Counts seeds, not reads. The test stops after three that differ, as one mistake tends to
    // show up under many seeds and each message may hold a long dump.
    size_t failures = 0;
    for (uint64_t seed = 1; seed <= random_runs() && failures < 3; ++seed) {
        // A fresh generator for each seed, so that a dump depends on nothing but its own number
        // and a single failure can be repeated without the runs before it.
        DumpGenerator g(seed);
        string dump = g.generate();
        dump_model::result want = dump_model::convert(dump, g.lim);
        // The last run reads it in stretches of sizes the seed picks.
        Stretches st{1 + seed % 200, size_t{64} << (seed % 9), seed % 3 == 0 ? 1 : size_t{1} << 20};
        // For seed 5 the sizes above are a stretch of 6 bytes, a ring of 64 << 5 = 2048 and 1 MiB
        // waiting; seed 9 gives 10, 64 and 1.
        std::vector<Reads> all = reads_for(dump, seed);
        // Must stay the last entry: the loop recognises the run in stretches by its position, not
        // by anything in the Reads value.
        all.push_back(Reads{Reads::mixed, seed});
        for (size_t k = 0; k < all.size(); ++k) {
            // A copy of the plan, whose seed is still the starting one when the failure message is
            // put together.
            Reads how = all[k];
            RealRun got = run_real(dump, g.lim, how, k + 1 == all.size() ? &st : nullptr);
            string d = compare(want, got.result);
            if (d.empty())
                continue;
            // Saved before the failure is reported, so the file is there even if the run is set to
            // stop at the first failure.
            save_dump(dump, seed);
            ADD_FAILURE() << "seed " << seed << ", reads " << how.kind
                          << (k + 1 == all.size() ? ", in stretches" : "") << ", limit " << g.lim.max
                          << (g.lim.unit == measure::bytes ? " bytes" : " characters") << "\n"
                          << d << "its message: " << got.err << "dump:\n" << show(dump);
            ++failures;
            // The first way of reading that differs ends this seed; the others would mostly repeat
            // the same difference.
            break;
        }
    }
}

}  // namespace
