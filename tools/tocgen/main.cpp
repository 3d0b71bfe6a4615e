// vellora_tocgen: generates from the book's source
//
//   vellora_tocgen toc   <book.txt> <out.txt>        the table-of-contents resource
//   vellora_tocgen credits <book.txt> <out.txt>      the credits resource: title,
//                                                    author and publisher, one a
//                                                    line (cp1251, CR LF)
//   vellora_tocgen split <book.txt> <dir> <stamp>    <dir>/<folder>/<stem>.txt (the
//                                                    spoken text) and .opts (its
//                                                    encoding settings) per track
//
// Every output is rewritten only when its content changes, so the build
// speaks again only the tracks whose text or settings changed.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "platform/base/cp1251.h"
#include "tools/tocgen/book.h"
#include "tools/tocgen/text_files.h"

namespace fs = std::filesystem;

using tocgen::ReadFile;
using tocgen::WriteIfChanged;

namespace {

int Fail(const std::string& what) {
    std::fprintf(stderr, "tocgen: %s\n", what.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: vellora_tocgen toc <book.txt> <out.txt>\n"
                     "       vellora_tocgen credits <book.txt> <out.txt>\n"
                     "       vellora_tocgen split <book.txt> <dir> <stamp>\n");
        return 2;
    }
    std::string mode = argv[1];
    fs::path bookPath = argv[2];
    std::string text;
    if (!ReadFile(bookPath, text)) return Fail("cannot read " + bookPath.string());
    tocgen::Book book;
    std::string error;
    if (!tocgen::ParseBook(text, bookPath.string(), book, error)) return Fail(error);

    if (mode == "toc") {
        std::string toc;
        if (!tocgen::MakeToc(book, toc, error)) return Fail(bookPath.string() + ": " + error);
        if (!WriteIfChanged(argv[3], toc)) return Fail(std::string("cannot write ") + argv[3]);
        return 0;
    }
    if (mode == "credits") {
        std::string credits;
        for (const std::string* line : {&book.title, &book.author, &book.publisher})
            credits += cp1251::Utf8ToCp1251(*line) + "\r\n";
        if (!WriteIfChanged(argv[3], credits)) return Fail(std::string("cannot write ") + argv[3]);
        return 0;
    }
    if (mode == "split" && argc == 5) {
        // The table is checked here too, so a book that cannot become a table
        // of contents never reaches the speech synthesiser.
        std::string toc;
        if (!tocgen::MakeToc(book, toc, error)) return Fail(bookPath.string() + ": " + error);
        fs::path dir = argv[3];
        for (const tocgen::Chapter& c : book.chapters) {
            for (const tocgen::Track& t : c.tracks) {
                fs::path base = dir / c.folder / tocgen::TrackStem(t);
                fs::path txt = base, opts = base;
                txt += ".txt";
                opts += ".opts";
                if (!WriteIfChanged(txt, tocgen::SpokenText(t)) || !WriteIfChanged(opts, tocgen::TrackOptions(t)))
                    return Fail("cannot write " + base.string());
            }
        }
        std::ofstream stamp(argv[4], std::ios::trunc);
        stamp << "split\n";
        return stamp ? 0 : Fail(std::string("cannot write ") + argv[4]);
    }
    return Fail("unknown mode " + mode);
}
