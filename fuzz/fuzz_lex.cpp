// The tokenizer: every token of any text, with and without hash comments, and the typed reads.
#include "fuzz/FuzzCommon.h"
#include "library/foundation/TLex.h"

// Reads the text in two ways under each comment setting. The first walk counts the tokens, goes
// back to the saved position and counts again; the second takes each token through the read for
// its type.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const TBuffer text(data, int32_t(size));
    for (const bool hashOff : {false, true})
    {
        fuzz::Refusable([&] {
            TLex lex(text, hashOff);
            // Saved before any step, while the lexer already holds its first token, so the second
            // count starts from the same one.
            TLexPosition start;
            lex.SavePosition(start);
            int32_t tokens = 0;
            while (lex.TokenType() != TLEX_END)
            {
                if (lex.Line() < 1)
                    fuzz::Broken("line below 1");
                lex.GetContext();
                lex.NextToken();
                ++tokens;
            }
            // Back at the start, the same text gives the same tokens.
            lex.RestorePosition(start);
            int32_t again = 0;
            while (lex.TokenType() != TLEX_END)
            {
                lex.NextToken();
                ++again;
            }
            if (again != tokens)
                fuzz::Broken("a restored position gives other tokens");
        });
        fuzz::Refusable([&] {
            TLex lex(text, hashOff);
            while (lex.TokenType() != TLEX_END)
            {
                // The typed reads must themselves move past the token they return, since only the
                // default case calls NextToken; otherwise this loop would not end.
                switch (lex.TokenType())
                {
                case TLEX_INTEGER: lex.GetInt(); break;
                case TLEX_REAL: lex.GetFloat(); break;
                case TLEX_STRING: lex.GetString(); break;
                case TLEX_WORD: lex.GetWord(); break;
                default: lex.NextToken(); break;
                }
            }
        });
    }
    return 0;
}
