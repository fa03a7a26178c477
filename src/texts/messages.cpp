#include "texts/messages.h"

#include <fmt/format.h>

namespace i18n {

#define TEXT(name, en, zh, ja)                              \
    std::string_view name()                                 \
    {                                                       \
        static constexpr Message message { en, zh, ja };    \
        return pick(message);                               \
    }
#include "texts/messages.def"
#undef TEXT

std::string_view group_heading(std::uint8_t group)
{
    return group < GROUP_HEADINGS.size() ? GROUP_HEADINGS[group]() : std::string_view {};
}

namespace {

struct PluralMessage {
    Message singular;
    Message plural;
};

std::string count_text(PluralMessage const& message, std::uint64_t count)
{
    auto index = language_index();
    return plural(index, count, message.singular.at(index), message.plural.at(index));
}

}

std::string years_ago(std::uint64_t count)
{
    static constexpr PluralMessage message { { "# year ago", "# 年前", "#年前" }, { "# years ago", "# 年前", "#年前" } };
    return count_text(message, count);
}

std::string months_ago(std::uint64_t count)
{
    static constexpr PluralMessage message { { "# month ago", "# 个月前", "#か月前" }, { "# months ago", "# 个月前", "#か月前" } };
    return count_text(message, count);
}

std::string params_label(std::uint64_t count)
{
    static constexpr PluralMessage message { { "# param", "# 个参数", "#個のパラメータ" }, { "# params", "# 个参数", "#個のパラメータ" } };
    return "+" + count_text(message, count);
}

std::string binary_file_label(std::uint64_t bytes)
{
    static constexpr Message lead { "Binary file · ", "二进制文件 · ", "バイナリファイル · " };
    static constexpr PluralMessage message { { "# byte", "# 字节", "#バイト" }, { "# bytes", "# 字节", "#バイト" } };
    return std::string(pick(lead)) + count_text(message, bytes);
}

std::string update_checked_label(std::uint64_t minutes)
{
    switch (current_language()) {
    case Language::Chinese:
        return fmt::format("{} 分钟前检查过。每 6 小时再查一次。", minutes);
    case Language::Japanese:
        return fmt::format("{}分前に確認しました。6時間ごとに再確認します。", minutes);
    case Language::English:
        break;
    }
    return "Checked " + plural(0, minutes, "# minute ago", "# minutes ago") + ". Checks again every 6 hours.";
}

}
