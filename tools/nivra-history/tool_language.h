#pragma once
// The tool's language: English, or Russian with the decimal comma, as the user's locale asks.
// The texts are written in English where they are used; Say looks up their Russian in one
// table (tool_language.cpp), so that the English output is the text as written. No Qt; no
// setlocale: the choice depends only on the environment, not on which locales are installed.

#include <initializer_list>
#include <string>
#include <string_view>

namespace history {

enum class Language { kEnglish, kRussian };

// As POSIX picks the language of messages: the first of LC_ALL, LC_MESSAGES and LANG that is
// set and not empty. "ru" or "ru_..." (ru_RU.UTF-8, ru_UA) gives Russian; anything else, or
// none, English. Null pointers stand for unset variables.
Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang);
// The same from this process's environment.
Language LanguageOfEnvironment();

// `english` in `language`, each "{}" replaced by the next of `args` (a "{}" beyond them stays).
// A text without a Russian entry in the table is given in English.
std::string Say(Language language, std::string_view english,
                std::initializer_list<std::string_view> args = {});

// A number text written with a full stop, in the language: the full stop becomes a comma in
// Russian.
std::string NumberIn(Language language, std::string text);

// The width of `text` on a terminal: its UTF-8 characters, not its bytes.
std::size_t TextWidth(std::string_view text);

}  // namespace history
