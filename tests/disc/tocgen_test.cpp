// The book source's parser and the table it generates: exact bytes for a
// small book, and a clear refusal of every book the player could not use.
#include <string>

#include <gtest/gtest.h>

#include "tools/tocgen/book.h"

namespace {

const char* kSmallBook =
    "# comment\n"
    "@code QZ-1\n"
    "@chapter Глава 01 | Начало\n"
    "@track 01 Первая.mp3 | Первая\n"
    "Текст первой.\n"
    "\n"
    "\n"
    "Второй абзац.\n"
    "@track 02 Вторая.mp3 | Вторая | encoding=vbr-untagged speed=120 repeat=2\n"
    "Текст второй.\n"
    "@chapter Глава 02 | Конец\r\n"
    "@track 01 Ёлка.mp3 | Ёлка\r\n"
    "Текст.\r\n";

TEST(Tocgen, SmallBookGivesTheExactResource) {
    tocgen::Book book;
    std::string error, toc;
    ASSERT_TRUE(tocgen::ParseBook(kSmallBook, "book.txt", book, error)) << error;
    ASSERT_TRUE(tocgen::MakeToc(book, toc, error)) << error;
    std::string expected =
        "QZ-1\r\n"
        "\xcd\xe0\xf7\xe0\xeb\xee\r\n\r\n0\r\n"       // Начало
        "qqq\r\nqqq\r\nqqq\r\n"
        "\xcf\xe5\xf0\xe2\xe0\xff\r\n"                // Первая
        "\xc3\xeb\xe0\xe2\xe0 01\\01 \xcf\xe5\xf0\xe2\xe0\xff.mp3\r\n0\r\n"
        "\xc2\xf2\xee\xf0\xe0\xff\r\n"                // Вторая
        "\xc3\xeb\xe0\xe2\xe0 01\\02 \xc2\xf2\xee\xf0\xe0\xff.mp3\r\n0\r\n"
        "\r\n\r\n\r\n"
        "\xca\xee\xed\xe5\xf6\r\n\r\n0\r\n"           // Конец
        "qqq\r\nqqq\r\nqqq\r\n"
        "\xa8\xeb\xea\xe0\r\n"                        // Ёлка
        "\xc3\xeb\xe0\xe2\xe0 02\\01 \xa8\xeb\xea\xe0.mp3\r\n0\r\n"
        "\r\n\r\n\r\n"
        "\r\n\r\n\r\n";
    EXPECT_EQ(toc, expected);

    const tocgen::Track& first = book.chapters[0].tracks[0];
    EXPECT_EQ(first.text, "Текст первой.\n\nВторой абзац.");
    EXPECT_EQ(tocgen::TrackOptions(first), "encoding=cbr\nspeed=160\n");
    const tocgen::Track& second = book.chapters[0].tracks[1];
    EXPECT_EQ(tocgen::SpokenText(second), "Текст второй.\n\nТекст второй.\n");
    EXPECT_EQ(tocgen::TrackOptions(second), "encoding=vbr-untagged\nspeed=120\n");
    EXPECT_EQ(tocgen::TrackStem(second), "02 Вторая");
}

TEST(Tocgen, RefusesBooksThePlayerCannotUse) {
    const std::string head = "@code QZ-1\n@chapter Глава 01 | Глава\n";
    const std::string track = "@track 01 Т.mp3 | Т\nТекст.\n";
    const std::string longName(255, 'x');
    const struct {
        std::string book;
        std::string error;  // expected part of the message
    } cases[] = {
        {"@chapter Глава 01 | Глава\n" + track, "book.txt:1: the first directive must be @code"},
        {"@code QZ-1\n" + track, "book.txt:2: @track before the first @chapter"},
        {"@code QZ-1\nТекст\n", "book.txt:2: text before the first @track"},
        {head + "@track 01 Т.mp3 | Т ✓\nТекст.\n", "outside code page 1251"},
        {head + "@track 01 Т.mp3 | " + longName + "\nТекст.\n", "more than 254"},
        {head + "@track 01 Т;2.mp3 | Т\nТекст.\n", "book.txt:3: track file: \"01 Т;2.mp3\" contains ';'"},
        {head + "@track " + std::string(58, 'a') + ".mp3 | Т\nТекст.\n", "longer than 60 characters"},
        {head + "@track 01 Т.wav | Т\nТекст.\n", "must end with .mp3"},
        {head + track + "@track 01 т.MP3 | Т2\nТекст.\n", "book.txt:5: track file \"01 т.MP3\" is already used on line 3"},
        {head + "@track 01 Т.mp3 | Т | encoding=ogg\nТекст.\n", "bad track option \"encoding=ogg\""},
        {head + "@track 01 Т.mp3 | Т | repeat=0\nТекст.\n", "bad track option"},
        {head + "@track 01 Т.mp3 | Т\n\n", "book.txt:3: track has no text"},
        {head + "@chapter Глава 02 | Б\n" + track, "book.txt:2: chapter has no tracks"},
        {head + track + "@chapter глава 01 | Б\n" + track, "chapter folder \"глава 01\" is already used"},
        {head + "@track 01 Т.mp3 |\nТекст.\n", "empty track name"},
        {head + track + "@volume 3\n", "unknown directive @volume"},
    };
    for (const auto& c : cases) {
        tocgen::Book book;
        std::string error, toc;
        bool ok = tocgen::ParseBook(c.book, "book.txt", book, error) && tocgen::MakeToc(book, toc, error);
        EXPECT_FALSE(ok) << c.book;
        EXPECT_NE(error.find(c.error), std::string::npos) << "got: " << error << "\nbook:\n" << c.book;
    }
}

}  // namespace
