// The dump scanner: all its state in one object, which splits the input
// into tokens (codes in tokens.h) by the rules of token_rules.h, reading
// lazily into its storage.
//
// Three modes: NORMAL outside quotes, IN_SQUOTE and IN_DQUOTE inside a
// string. No byte is rejected: bytes without meaning are skipped, and the
// parser reports what it cannot use. At the end of input, in any mode, the
// code is 0 and the mode stays as it is.
//
// Reading: nothing is read before the first token is asked for; then a
// file or pipe in requests of at most READ_SIZE bytes, a terminal line by
// line. At a refill only the token in progress (from `text`) is carried to
// the front of the storage, and only when it is not there yet; reads then
// ask for the room beside it. The values of the row the parser holds are
// moved out of the storage (held_values.h), so that nothing else is kept.
//
// The conventional interface names map to the program's one scanner (yy.h).
#ifndef KELVARIN_SCANNER_H
#define KELVARIN_SCANNER_H

#include <cstddef>
#include <cstdio>

#include "held_values.h"
#include "input_storage.h"
#include "token_rules.h"
#include "tokens.h"

namespace kelvarin {

struct scanner {
    // Where the bytes come from.
    FILE* in = nullptr;  // the input; standard input unless set before the first call
    input_storage storage;
    char* pos = nullptr;       // where the next match starts
    bool interactive = false;  // `in` is a terminal: read line by line
    bool end_pending = false;  // a read found the end with a token under way: read no more
    bool set_up = false;       // the first call has set the scanner up
    int (*wrap)() = nullptr;   // asked at the end of input: 1 when no input follows

    // The token, and what the parser keeps of it.
    int mode = NORMAL;         // NORMAL from the first call on
    char* text = nullptr;      // the current token's text, inside the storage
    size_t leng = 0;           // its length, 0 bytes included
    size_t value_len = 0;      // a value token's bytes before its first 0 byte
    char* value = nullptr;     // lex(): a new copy of a value token's text, NUL-terminated
    int lookahead = NO_TOKEN;  // the parser's token read but not yet taken
    char* nul_at = nullptr;    // lex(): where it put the 0 that terminates `text`
    char nul_covers = 0;       // the byte that 0 covers

    held_values held;  // the row's values while it is read

    constexpr explicit scanner(int (*at_end)() = nullptr) : wrap(at_end) {}

    // The next token's code, 0 at the end of input; `text` and `leng` give
    // its bytes, left unterminated, and `value_len` a value token's length.
    // The one-byte tokens outside quotes are decided inline.
    int scan()
    {
        if (mode == NORMAL && pos) {
            int code = BYTES.token[static_cast<unsigned char>(*pos)];
            if (code) {
                text = pos++;
                leng = 1;
                return code;
            }
        }
        return scan_token();
    }
    int scan_token();

    // The statement head at `pos`, lying whole in the data at hand: taken
    // as INSERT exactly as scan would take it (the blank after it
    // included), without the token path. False, with nothing changed,
    // where scan must decide.
    bool take_head_at_hand()
    {
        if (mode != NORMAL || !pos || static_cast<size_t>(storage.data_end - pos) < STATEMENT_HEAD_LEN || !is_head(pos))
            return false;
        text = pos;
        leng = STATEMENT_HEAD_LEN;
        pos += STATEMENT_HEAD_LEN;
        if (*pos == ' ')
            ++pos;
        return true;
    }

    // The one-byte tokens `first` and `second` written together at `pos`:
    // both taken, as two calls of scan would take them, the second as the
    // current token. False, with nothing changed, where scan must decide.
    // (The end of the data holds a 0 byte, which is neither, so both lie
    // in the data.)
    bool take_pair_at_hand(char first, char second)
    {
        if (mode != NORMAL || !pos || pos[0] != first || pos[1] != second)
            return false;
        text = pos + 1;
        leng = 1;
        pos += 2;
        return true;
    }

    // As scan, with the contract of the conventional lexer: `text` is
    // NUL-terminated in place until the next call, and a value token also
    // leaves a new heap copy in `value`, which the caller releases.
    int lex();

    // The whole-row fast path (row_match.h) matched columns from `pos` up
    // to `next`, the byte after a separator in the data at hand: they are
    // taken as if scanned, that separator as the current token.
    void take_tight_columns(const char* next)
    {
        pos = storage.buf + (next - storage.buf);  // the same byte, reached through the storage
        text = pos - 1;
        leng = 1;
    }

    // Calls `use` with the current token's text as a C string: up to its
    // first 0 byte, at most `leng` bytes. The byte after the token is
    // covered by a 0 for the call and put back after it, so that the next
    // scan reads the input as it was.
    template <class Use>
    void with_text_terminated(Use use)
    {
        char* end = text + leng;
        char covered = *end;
        *end = '\0';
        use(static_cast<const char*>(text));
        *end = covered;
    }

    // The one refill point. The data is used up at data_end: move the held
    // values out of the storage, then carry the token in progress to the
    // front of the storage, and read more after the token. The held values
    // go first because the carry writes over the front of the storage,
    // where they may lie, and because moving them out may set the whole
    // storage aside and put a new mapping in its place: the token is then
    // carried from the mapping set aside, where `text` and `data_end`
    // still point (input_storage::exchange_mapping), into the new one.
    // False when nothing more came: the end of input, which decides the
    // match in progress like a byte that no rule can take. `text` and `pos`
    // move with the token.
    bool refill();

    // Reads from `input` from now on, with no data; the mode is kept.
    void restart(FILE* input);

    // Gives all storage back.
    void release();

private:
    void set_up_first_call();
    bool input_ended();
    size_t read_input(char* to, size_t room);
    bool input_over();
};

// The block read of non-terminal input, with fread's contract; fread by
// default. Tests replace it to feed chosen read sizes or to fail.
extern size_t (*read_block_hook)(void* buf, size_t size, size_t count, FILE* in);

}  // namespace kelvarin

#endif
