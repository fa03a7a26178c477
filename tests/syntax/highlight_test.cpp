#include "syntax/config.h"
#include "syntax/syntax.h"

#include <gtest/gtest.h>

using syntax::Language;

namespace {

TEST(HighlightConfigs, EveryLanguageWithAGrammarCompiles)
{
    for (std::size_t i = 0; i < syntax::LANGUAGE_COUNT; ++i) {
        auto language = static_cast<Language>(i);
        bool has_grammar = syntax::query_texts(language).has_value();
        EXPECT_EQ(syntax::config_for(language) != nullptr, has_grammar) << syntax::language_name(language);
    }
}

}
