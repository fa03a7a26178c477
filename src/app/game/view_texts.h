/*
 * Holds the Game tab's strings as constants, three languages each, from which i18n::pick selects
 * one. Some are format patterns filled in at run time: their placeholders must agree in number and
 * order across the languages, since the compiler does not check them and fmt throws when an
 * argument is missing.
 */
#pragma once
// The Game tab's own texts, in English, Simplified Chinese and Japanese.

#include "texts/i18n.h"

namespace game::texts {

using i18n::Message;

// Stands in for the agent's display name in the HUD title as long as the feed has no agent.
inline constexpr Message GAME_VIEW { "GAME VIEW", "游戏视图", "ゲームビュー" };
inline constexpr Message WAITING { "waiting for an agent", "等待 agent", "エージェントを待機中" };

inline constexpr Message AGENTS { "AGENTS", "AGENT", "エージェント" };
inline constexpr Message TOOLS { "TOOLS", "工具", "ツール" };
inline constexpr Message CALLS { "CALLS", "调用", "呼び出し" };
inline constexpr Message FILES { "FILES", "文件", "ファイル" };
inline constexpr Message EDITS { "EDITS", "改动", "変更" };
inline constexpr Message THINK { "THINK", "思考", "思考" };
inline constexpr Message OUT { "OUT", "输出", "出力" };

// In the order of CardKind: Stream, Rate, Files, Grid. A new card needs its title at the matching
// place.
inline constexpr Message CARD_TITLES[4] = {
    { "TOOL STREAM", "工具流", "ツールストリーム" },
    { "CALL RATE / 15s", "调用率 / 15 秒", "呼び出し率 / 15秒" },
    { "HOT FILES", "热门文件", "ホットファイル" },
    { "TOOLS × TIME", "工具 × 时间", "ツール × 時間" },
};

inline constexpr Message PEAK { "PEAK", "峰值", "ピーク" };
inline constexpr Message AVG { "AVG", "均值", "平均" };
inline constexpr Message SIX_MIN { "6 MIN", "6 分钟", "6分" };
inline constexpr Message SESSION { "SESSION", "本局", "セッション" };
inline constexpr Message PER_SLOT { "{} / 15s", "{} / 15 秒", "{} / 15秒" };
inline constexpr Message NOW { "now", "现在", "現在" };
// Same wording as the minutes entry of the age units in text.cpp; change both together to keep
// ages uniform.
inline constexpr Message MINUTES_AGO { "-{}m", "-{} 分", "-{}分" };
// Reads come first and edits second in every language, because the arguments are matched by
// position.
inline constexpr Message READS_EDITS { "R{} · E{}", "读 {} · 改 {}", "読{} · 改{}" };

// Takes the tool's short name, then the error text. A translation that needs the other order would
// have to use numbered placeholders.
inline constexpr Message NOT_CONNECTED { "{} isn't connected: {}", "{} 未接入：{}", "{}は接続されていません：{}" };
inline constexpr Message CONNECT { "Connect", "接入", "接続" };
// Filled with the tool's short name alone; /hooks is a command to type and stays untranslated.
inline constexpr Message RUN_HOOKS_HINT { "Run /hooks in {} once and trust the TarvelCode hook", "在 {} 里运行一次 /hooks，并信任 TarvelCode 钩子",
    "{}で/hooksを一度実行し、TarvelCodeのフックを信頼してください" };

inline constexpr Message DETECTED { "{} detected", "检测到 {}", "{}を検出しました" };
inline constexpr Message TRACKING { "Game View is tracking this terminal", "游戏视图正在跟随这个终端", "ゲームビューがこのターミナルを追跡しています" };
inline constexpr Message CONNECTED { "{} connected", "{} 已接入", "{}を接続しました" };
inline constexpr Message TRUST_HOOK { "Run /hooks in {} once to trust TarvelCode", "在 {} 里运行一次 /hooks，信任 TarvelCode",
    "{}で/hooksを一度実行し、TarvelCodeのフックを信頼してください" };
inline constexpr Message RESTART_TO_TRACK { "Restart {} in this terminal to start tracking", "在这个终端里重启 {} 后开始跟随",
    "このターミナルで{}を再起動すると追跡が始まります" };
// Combines the restart and the trust step in one text, with the tool's name used once.
inline constexpr Message RESTART_AND_TRUST { "Restart {} in this terminal, then run /hooks once to trust TarvelCode",
    "在这个终端里重启 {}，再运行一次 /hooks，信任 TarvelCode", "このターミナルで{}を再起動し、/hooksを一度実行してTarvelCodeを信頼してください" };
inline constexpr Message NOW_TRACKING { "Game View is now tracking this terminal", "游戏视图现在跟随这个终端", "ゲームビューがこのターミナルを追跡しています" };
inline constexpr Message COULD_NOT_CONNECT { "Couldn't connect {}", "接不上 {}", "{}に接続できませんでした" };

}
