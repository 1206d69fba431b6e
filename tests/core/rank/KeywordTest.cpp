// Keywords as typed, compared case-folded, and written into an engine's address.
#include "core/rank/Keyword.h"
#include "core/rank/RankDefinition.h"

#include <gtest/gtest.h>

namespace vesk {
namespace {

// Returns the message of the EKeywordError that TrimKeyword throws for AText, or an empty string
// when the keyword is accepted. Each expected message therefore also proves that the keyword was
// refused.
std::string Refusal(const std::string& AText) {
    try {
        TrimKeyword(AText);
    } catch (const EKeywordError& e) {
        return e.what();
    }
    return {};
}

TEST(KeywordTest, AKeywordIsTrimmedAndKeptAsTypedWithinTwoHundredCharacters) {
    EXPECT_EQ(TrimKeyword("  Green Tea\t"), "Green Tea");
    // The escaped leading and trailing characters count as space and are removed, while the space
    // inside the keyword stays.
    EXPECT_EQ(TrimKeyword("\xE3\x80\x80绿茶 价格\xC2\xA0"), "绿茶 价格");
    const std::string longest(200, 'a');
    EXPECT_EQ(TrimKeyword(" " + longest + " "), longest);
    // Two hundred three-byte characters make 600 bytes and still pass, so the limit counts
    // characters, not bytes.
    std::string chinese;
    for (int i = 0; i < 200; ++i)
        chinese += "茶";
    EXPECT_EQ(TrimKeyword(chinese), chinese); // characters, not bytes

    EXPECT_EQ(Refusal(" \t\xE3\x80\x80 "), "empty keyword");
    EXPECT_EQ(Refusal(""), "empty keyword");
    EXPECT_EQ(Refusal(longest + "b"),
              "keyword \"" + longest + "b\" is longer than 200 characters");
    // For the 201-character Chinese keyword, only the start of the message is compared.
    EXPECT_EQ(Refusal(chinese + "叶").substr(0, 8), "keyword ");
    EXPECT_EQ(Refusal("tea\xFF"), "keyword \"tea\xFF\" is not valid UTF-8");
}

TEST(KeywordTest, DuplicatesAreNamedAndSkippedLetterCaseAside) {
    EXPECT_EQ(KeywordKey(" Green TEA "), KeywordKey("green tea"));
    // Keys are compared after trimming and full case folding, so a one-letter form and its
    // two-letter folding give the same key; inner spaces still count.
    EXPECT_EQ(KeywordKey("STRASSE"), KeywordKey("straße")); // full case folding
    EXPECT_NE(KeywordKey("green tea"), KeywordKey("greentea"));

    // Duplicates are sought among the existing keywords and among those added earlier in the same
    // call, so "OOLONG " repeats the just-added "Oolong". Skip messages name the trimmed text and
    // keep the input order.
    const TKeywordAdding adding = AddKeywords(
        {"Green Tea", "绿茶"},
        {" green tea", "Oolong", "OOLONG ", "", "绿茶", "Matcha", std::string(201, 'x')});
    EXPECT_EQ(adding.Added, (std::vector<std::string>{"Oolong", "Matcha"}));
    EXPECT_EQ(adding.Skipped,
              (std::vector<std::string>{"duplicate keyword \"green tea\"",
                                        "duplicate keyword \"OOLONG\"", "empty keyword",
                                        "duplicate keyword \"绿茶\"",
                                        "keyword \"" + std::string(201, 'x') +
                                            "\" is longer than 200 characters"}));
}

TEST(KeywordTest, TheKeywordIsPercentEncodedInTheEnginesCharacterSet) {
    // A space becomes "+", while "&" and "=" are percent-encoded so they cannot split the query.
    EXPECT_EQ(EncodeKeyword("绿茶 price&size=1", "utf-8"), "%E7%BB%BF%E8%8C%B6+price%26size%3D1");
    EXPECT_EQ(EncodeKeyword("绿茶", "GBK"), "%C2%CC%B2%E8");
    EXPECT_EQ(EncodeKeyword("a-b_c.d~e", "utf-8"), "a-b_c.d~e");
    // An emoji has no place in GBK; GB18030 carries every character.
    try {
        EncodeKeyword("绿茶 🍵", "GBK");
        ADD_FAILURE() << "encoded";
    } catch (const EKeywordError& e) {
        EXPECT_EQ(std::string(e.what()), "keyword \"绿茶 🍵\" cannot be written in GBK");
    }
    // A byte of a multi-byte character that is an unreserved ASCII character stays literal, as the
    // 9 and the 5 in the expected text show.
    EXPECT_EQ(EncodeKeyword("🍵", "GB18030"), "%949%BB5");
    // An unknown character set is an invalid_argument rather than a keyword error.
    EXPECT_THROW(EncodeKeyword("tea", "no-such-charset"), std::invalid_argument);
}

} // namespace
} // namespace vesk
