/*
 * A table of constant messages, each holding one meaning in three languages in a fixed order. Page
 * code hands an entry to t() or i18n::pick() to get the text for the language in use. Entries with
 * {} are patterns: the language is picked first and the arguments are filled in afterwards at run
 * time, so the three texts of an entry must accept the same arguments. Several descriptions quote
 * the labels of other entries, and these have to be renamed together. As inline constexpr objects,
 * the entries can be included by many sources and still be one object each.
 */
#pragma once
// The preferences window's own texts, in English, Simplified Chinese and
// Japanese. Page titles and subtitles live in the shared catalogue.

#include "texts/i18n.h"

namespace preferences::text {

using M = i18n::Message;

// Frame
inline constexpr M SETTINGS { "Settings", "设置", "設定" };

// Common options
inline constexpr M SYSTEM { "System", "跟随系统", "システムに合わせる" };
inline constexpr M ON { "On", "开", "オン" };
inline constexpr M OFF { "Off", "关", "オフ" };
inline constexpr M EDIT { "Edit", "编辑", "編集" };
inline constexpr M REPLACE { "Replace", "替换", "置き換え" };
inline constexpr M FONT { "Font", "字体", "フォント" };
inline constexpr M SIZE { "Size", "字号", "サイズ" };

// General
inline constexpr M LANGUAGE { "Language", "语言", "言語" };
// The _DESC entries are sentences and close with a full stop in each language, while the row
// titles have none.
inline constexpr M LANGUAGE_DESC { "Follow the system, or pin a language for the whole app.", "跟随系统，或给整个应用钉一种语言。", "システムに合わせるか、アプリ全体の言語を固定します。" };
inline constexpr M STARTUP { "Startup", "启动", "起動" };
inline constexpr M REOPEN { "Reopen last project", "重开上次的项目", "前回のプロジェクトを開く" };
// Spells out the off case because off does not mean an empty start: a project is still selected,
// the first one in the sidebar.
inline constexpr M REOPEN_DESC { "Select the project you used last. Off selects the first project in the sidebar.", "选中你上次用的项目。关掉即选侧栏里的第一个项目。", "最後に使ったプロジェクトを選びます。オフならサイドバーの最初のプロジェクトを選びます。" };
inline constexpr M OPEN_ON_TAB { "Open on tab", "启动时打开的标签页", "起動時に開くタブ" };
// Quotes the label LAST_USED in each language (Last used, 上次使用, 前回と同じ), so a new wording there has
// to be repeated here.
inline constexpr M OPEN_ON_TAB_DESC { "The dashboard tab shown at launch. Last used keeps the tab you left.", "启动时显示的面板标签页。上次使用即停在你离开的那一页。", "起動時に表示するダッシュボードのタブ。前回と同じなら、離れたときのタブを保ちます。" };
inline constexpr M LAST_USED { "Last used", "上次使用", "前回と同じ" };

// Appearance
inline constexpr M APPEARANCE { "Appearance", "外观", "外観" };
inline constexpr M THEME { "Theme", "主题", "テーマ" };
// Refers to the choices by the labels of SYSTEM, LIGHT and DARK. If one of those is reworded in a
// language, this sentence has to follow in that language.
inline constexpr M THEME_DESC { "System follows the desktop. Light and Dark pin one look.", "跟随系统即随桌面变化。亮色与暗色钉死一种外观。", "システムに合わせるとデスクトップに従います。ライトとダークは外観を固定します。" };
inline constexpr M LIGHT { "Light", "亮色", "ライト" };
inline constexpr M DARK { "Dark", "暗色", "ダーク" };
inline constexpr M INTERFACE { "Interface", "界面", "インターフェース" };
inline constexpr M TERMINAL_TEXT { "Terminal text", "终端文字", "ターミナルの文字" };
inline constexpr M SAME_AS_BUFFER { "Same as Zed's buffer font", "同 Zed 的缓冲区字体", "Zedのバッファフォントと同じ" };
inline constexpr M LINE_HEIGHT { "Line height", "行高", "行の高さ" };
// Names the COMFORTABLE and STANDARD choices with their ratios. The numbers are plain text in
// three places, so a change to either ratio in the settings has to be made here by hand. The
// setting key is not translated.
inline constexpr M LINE_HEIGHT_DESC { "terminal.line_height: Comfortable is 1.618, Standard is 1.3.", "terminal.line_height：舒适为 1.618，标准为 1.3。", "terminal.line_height：ゆったりは1.618、標準は1.3です。" };
inline constexpr M COMFORTABLE { "Comfortable", "舒适", "ゆったり" };
inline constexpr M STANDARD { "Standard", "标准", "標準" };
// Paths stay the same in each language, since the reader has to find these files on disk. The note
// also gives the order of lookup: a key set here wins, and one never set here falls through to
// Zed's own file.
inline constexpr M APPEARANCE_NOTE { "Saved in ~/.tarvel-quorbs/settings.json with Zed's keys. A key you never set here follows ~/.config/zed/settings.json.", "保存在 ~/.tarvel-quorbs/settings.json，键名照 Zed。这里没设过的键沿用 ~/.config/zed/settings.json。", "~/.tarvel-quorbs/settings.jsonにZedのキーで保存します。ここで設定していないキーは~/.config/zed/settings.jsonに従います。" };

// Terminal
inline constexpr M CARD { "Card", "卡片", "カード" };
inline constexpr M CARD_WIDTH { "Card width", "卡片宽度", "カードの幅" };
inline constexpr M CARD_WIDTH_DESC { "Width of the floating card. Dragging its left edge changes it too.", "浮卡的宽度。拖它的左边也能改。", "浮かぶカードの幅。左端をドラッグしても変えられます。" };
inline constexpr M NARROW { "Narrow", "窄", "狭い" };
// Japanese uses 標準 both here and for STANDARD, but English and Chinese have different words for
// the two. They therefore cannot be merged into one entry.
inline constexpr M DEFAULT { "Default", "默认", "標準" };
inline constexpr M WIDE { "Wide", "宽", "広い" };
inline constexpr M CARD_AT_LAUNCH { "Card at launch", "启动时的卡片", "起動時のカード" };
// Quotes REMEMBER (Remember, 记住, 保持); the two have to be reworded together.
inline constexpr M CARD_AT_LAUNCH_DESC { "Remember keeps the card as you left it.", "记住即保持你离开时的开合。", "保持すると、離れたときのカードの状態を保ちます。" };
inline constexpr M REMEMBER { "Remember", "记住", "保持" };
inline constexpr M OPEN { "Open", "打开", "開く" };
inline constexpr M FOLDED { "Folded", "收起", "折りたたむ" };
inline constexpr M SHELL { "Shell", "Shell", "シェル" };
inline constexpr M SHELL_PROGRAM { "Shell program", "Shell 程序", "シェルプログラム" };
// Holds two rules the user could miss: terminals already open keep their shell, and an empty value
// means the login shell, which LOGIN_SHELL names.
inline constexpr M SHELL_DESC { "terminal.shell. Applies to terminals opened after the change. Empty runs your login shell.", "terminal.shell。只对改动后新开的终端生效。留空即跑你的登录 Shell。", "terminal.shell。変更後に開くターミナルに適用されます。空欄ならログインシェルを使います。" };
inline constexpr M LOGIN_SHELL { "Login shell", "登录 Shell", "ログインシェル" };

// Game View
inline constexpr M WATCHING { "Watching", "观看", "観戦" };
inline constexpr M MODE { "Mode", "模式", "モード" };
inline constexpr M MODE_DESC { "The way Game View plays each tool call. Same as the switch on top of Game View.", "游戏视图演出每次工具调用的方式。与游戏视图顶部的开关同一份。", "ゲームビューが各ツール呼び出しを演じる方法。ゲームビュー上部の切り替えと同じです。" };
inline constexpr M REDUCE_MOTION { "Reduce motion", "减弱动效", "モーションを減らす" };
// The state of the desktop setting is worked into two whole texts. A single pattern would need its
// own translated word for on and off passed in as an argument.
inline constexpr M REDUCE_DESC_ON { "Stops springs, pumps and stage loops. The desktop setting is on.", "停掉弹簧、泵与舞台循环。桌面的设置为开。", "スプリング、ポンプ、ステージのループを止めます。デスクトップの設定はオンです。" };
inline constexpr M REDUCE_DESC_OFF { "Stops springs, pumps and stage loops. The desktop setting is off.", "停掉弹簧、泵与舞台循环。桌面的设置为关。", "スプリング、ポンプ、ステージのループを止めます。デスクトップの設定はオフです。" };
// Chinese and Japanese are the same as in SYSTEM, and only the English differs. Rewording one
// without the other would make two names for one idea in those languages.
inline constexpr M FOLLOW_SYSTEM { "Follow system", "跟随系统", "システムに合わせる" };
inline constexpr M CODING_CLIS { "Coding CLIs", "编程 CLI", "コーディングCLI" };
// The next six entries form pairs of description and short text for a CLI that is connected,
// installed or missing. In the middle pair the short text is an action, Connect, and not a state.
inline constexpr M CLI_CONNECTED_DESC { "Connected. Its tool calls reach Game View.", "已接入。它的工具调用会进游戏视图。", "接続済み。ツール呼び出しはゲームビューに届きます。" };
inline constexpr M CLI_CONNECTED { "Connected", "已接入", "接続済み" };
inline constexpr M CLI_INSTALLED_DESC { "Installed. Connect adds one hook to its user settings and keeps a backup.", "已安装。接入会在它的用户设置里加一个 hook，并留一份备份。", "インストール済み。接続するとユーザー設定にフックを1つ追加し、バックアップを残します。" };
inline constexpr M CONNECT { "Connect", "接入", "接続" };
inline constexpr M CLI_MISSING_DESC { "Not found on PATH.", "PATH 上找不到。", "PATHに見つかりません。" };
inline constexpr M NOT_INSTALLED { "Not installed", "未安装", "未インストール" };
// The {} stands for the CLI. It comes first here and at another place in CLI_CONNECT_FAILED, and
// Japanese attaches its particle without a space, so the sentence cannot be built by joining a
// name and a suffix.
inline constexpr M CLI_CONNECTED_TOAST { "{} connected", "{} 已接入", "{}を接続しました" };
inline constexpr M CLI_CONNECTED_DETAIL { "Its tool calls reach Game View now.", "它的工具调用现在会进游戏视图。", "ツール呼び出しがゲームビューに届くようになりました。" };
inline constexpr M CLI_CONNECT_FAILED { "Could not connect {}", "无法接入 {}", "{}を接続できませんでした" };

// Sound
inline constexpr M LEVELS { "Levels", "音量", "音量" };
inline constexpr M SOUND { "Sound", "声音", "サウンド" };
inline constexpr M SOUND_DESC { "Mute stops music and hits at once.", "静音会同时停掉音乐与打击。", "ミュートすると音楽とヒットが同時に止まります。" };
// This names a state, that sound is off now. MUTE further down is a choice of what to do in the
// background, so the two differ in all three languages.
inline constexpr M MUTED { "Muted", "已静音", "ミュート中" };
inline constexpr M VOLUME { "Volume", "总音量", "全体の音量" };
inline constexpr M VOLUME_DESC { "Everything TarvelCode plays.", "TarvelCode 发出的一切声音。", "TarvelCodeが鳴らすすべての音。" };
inline constexpr M MUSIC { "Music", "音乐", "音楽" };
inline constexpr M MUSIC_DESC { "One theme, a version per mode. Layers come in as your agent works. Also on the terminal card.", "一支主题曲，每种模式一个版本。你的 agent 干活时层层加入。终端卡上也有。", "テーマは一つ、モードごとに一つのバージョン。エージェントが働くとレイヤーが加わります。ターミナルカードにもあります。" };
inline constexpr M TOOL_HITS { "Tool hits", "工具打击", "ツールヒット" };
inline constexpr M TOOL_HITS_DESC { "One short hit per tool call, in the key of the music. Also on the terminal card.", "每次工具调用一记短促的打击，与音乐同调。终端卡上也有。", "ツール呼び出しごとに短いヒットを一つ、音楽と同じキーで。ターミナルカードにもあります。" };
inline constexpr M BEHAVIOUR { "Behaviour", "行为", "動作" };
inline constexpr M IN_BACKGROUND { "In the background", "在后台时", "バックグラウンド時" };
// The three outcomes stand in the order of PLAY, DUCK and MUTE below. The quarter is written out
// in each language and has to follow the factor that is used for ducking.
inline constexpr M IN_BACKGROUND_DESC { "When another app is in front: keep playing, play at a quarter, or go silent.", "别的应用在前台时：继续放、放四分之一，或静音。", "ほかのアプリが前面にあるとき：再生を続ける、4分の1で鳴らす、または無音にします。" };
inline constexpr M PLAY { "Play", "继续播放", "再生" };
inline constexpr M DUCK { "Duck", "压低", "小さく" };
inline constexpr M MUTE { "Mute", "静音", "ミュート" };
inline constexpr M PREVIEW { "Preview", "试听", "試聴" };
inline constexpr M LISTEN { "Listen", "听一听", "聴く" };
inline constexpr M LISTEN_DESC { "Each version plays one phrase. Tool hits plays every hit in turn.", "每个版本放一句。工具打击会依次放出每一种打击。", "各バージョンが1フレーズずつ鳴ります。ツールヒットはすべてのヒットを順に鳴らします。" };
// Both times are plain text in each language. A change to the fade or stop time in the sound code
// has to be repeated here three times.
inline constexpr M SOUND_NOTE { "Music fades to a quiet bed after 45 seconds without agent activity, and stops after 4 minutes.", "agent 没有动静 45 秒后，音乐淡成轻柔的底声，4 分钟后停下。", "エージェントの動きが45秒ないと音楽は静かな下地に下がり、4分で止まります。" };

// Quorbs
inline constexpr M PROVIDER { "Provider", "供应商", "プロバイダ" };
inline constexpr M ADD_PROVIDER { "Add a custom provider", "添加自定义供应商", "カスタムプロバイダを追加" };
inline constexpr M ADD_PROVIDER_DESC { "Pick the wire it speaks.", "选它说的线协议。", "話すワイヤを選びます。" };
// The argument follows a space in English and Chinese but not in Japanese: with Foo the texts read
// Custom Foo, 自定义 Foo and カスタムFoo.
inline constexpr M CUSTOM_NAME { "Custom {}", "自定义 {}", "カスタム{}" };
// The Quorbs page adds this under the editor only when the active provider's wire is not
// Anthropic, since only those requests need translating.
inline constexpr M GATEWAY_NOTE { "This provider flies through the local gateway: TarvelCode translates the quorbs' Anthropic requests to its wire.", "这个供应商经由本地网关飞行：TarvelCode 把 quorbs 的 Anthropic 请求翻成它的线协议。", "このプロバイダはローカルゲートウェイ経由で飛びます：TarvelCodeがquorbsのAnthropicリクエストをそのワイヤに変換します。" };
inline constexpr M SWARM { "Swarm", "蜂群", "スウォーム" };
inline constexpr M MAX_TURNS { "Max turns", "最大轮数", "最大ターン数" };
// The value is a default, so the number on the page need not be the one a given run used: a flag
// on the command line wins.
inline constexpr M MAX_TURNS_DESC { "Default turn limit for one quorb. `quorbs` flags override it.", "单只 quorb 的默认轮数上限。`quorbs` 的参数可以覆盖它。", "quorb 1匹あたりの既定のターン上限。`quorbs` のフラグで上書きできます。" };
inline constexpr M PARALLEL { "Parallel", "并发", "並列数" };
inline constexpr M PARALLEL_DESC { "Default number of quorbs a swarm flies at once.", "一个蜂群同时飞出的 quorbs 默认数量。", "スウォームが同時に飛ばすquorbsの既定の数。" };
inline constexpr M SKILL_AND_HOOK { "Quorbs skill and hook", "Quorbs 技能与 hook", "Quorbsのスキルとフック" };
// Tells the user that saving a key has this side effect too, which is why KEY_SAVED ends with the
// very sentence of INSTALLED_NOTICE in each language. Reword the two together.
inline constexpr M SKILL_AND_HOOK_DESC { "The queen's handbook skill and a tool hook in ~/.claude, with a backup. Saving a key installs them too.", "女王的手册技能，以及 ~/.claude 里的一个工具 hook，留有备份。保存密钥时也会装上它们。", "女王のハンドブックスキルと、~/.claudeのツールフック（バックアップ付き）。キーを保存しても入ります。" };
// The page chooses between INSTALL and REINSTALL by hooks_wired() alone, and shows Install when
// the adapter is not found.
inline constexpr M INSTALL { "Install", "安装", "インストール" };
inline constexpr M REINSTALL { "Reinstall", "重装", "再インストール" };
inline constexpr M INSTALLED_NOTICE { "The quorbs skill and the Claude Code hook are in place.", "quorbs 技能与 Claude Code 的 hook 已就位。", "quorbsのスキルとClaude Codeのフックを配置しました。" };
// The {} takes the error and ends the text, so no full stop follows it: the error brings its own
// ending.
inline constexpr M CONFIG_SAVE_FAILED { "Could not save config.json: {}", "无法保存 config.json：{}", "config.jsonを保存できません：{}" };

// Provider editor
inline constexpr M ACTIVE_PRESET { "Active provider · preset", "当前供应商 · 预设", "使用中のプロバイダ · プリセット" };
inline constexpr M ACTIVE_CUSTOM { "Active provider · custom", "当前供应商 · 自定义", "使用中のプロバイダ · カスタム" };
inline constexpr M WIRE { "Wire", "线协议", "ワイヤ" };
// Takes the place of WIRE_DESC when the provider is a preset, where a pill stands instead of the
// choice.
inline constexpr M WIRE_FIXED { "Fixed for a preset.", "预设固定。", "プリセットでは固定です。" };
inline constexpr M WIRE_DESC { "The API this endpoint speaks.", "这个端点说的 API。", "このエンドポイントが話すAPI。" };
inline constexpr M NAME { "Name", "名称", "名前" };
inline constexpr M CUSTOM { "Custom", "自定义", "カスタム" };
inline constexpr M ENDPOINT { "Endpoint", "端点", "エンドポイント" };
inline constexpr M ENDPOINT_DESC { "Base URL of the API.", "API 的 Base URL。", "APIのベースURL。" };
inline constexpr M MODEL { "Model", "模型", "モデル" };
inline constexpr M MODEL_DESC { "Claude Code's opus and sonnet slots map to it.", "Claude Code 的 opus 与 sonnet 槽位都映射到它。", "Claude Codeのopusとsonnetの枠がこれに対応します。" };
inline constexpr M SMALL_MODEL { "Small model", "小模型", "小モデル" };
// Empty is a valid value here and means the main model is used. SAME_AS_MODEL goes to the same
// field and says so in short.
inline constexpr M SMALL_MODEL_DESC { "The haiku slot: titles and summaries. Empty uses the model above.", "haiku 槽位：标题与摘要。留空即用上面的模型。", "haikuの枠：タイトルと要約。空欄なら上のモデルを使います。" };
inline constexpr M SAME_AS_MODEL { "Same as model", "同主模型", "モデルと同じ" };
inline constexpr M API_KEY { "API key", "API 密钥", "APIキー" };
// The {} receives the provider id and sits at a different place in the Japanese sentence. Keep one
// in each language: fmt throws when a text asks for more arguments than it gets, while a dropped
// {} loses the id without an error.
inline constexpr M API_KEY_DESC { "Stored in ~/.tarvel-quorbs as a 0600 file for {}. Never written to config.json.", "以 0600 文件存在 ~/.tarvel-quorbs，属于 {}。从不写进 config.json。", "~/.tarvel-quorbsに{}の0600ファイルとして保存します。config.jsonには書きません。" };
inline constexpr M NOT_SET { "Not set", "未设置", "未設定" };
inline constexpr M DELETE_PROVIDER { "Delete provider", "删除供应商", "プロバイダを削除" };
// Says that the key outlives the provider. Keys are looked up by provider id, so a provider with
// the same id would find the old key file again.
inline constexpr M DELETE_PROVIDER_DESC { "Removes it from the list. Its key file stays on disk.", "从列表里移除。它的密钥文件仍留在磁盘上。", "一覧から外します。キーファイルはディスクに残ります。" };
inline constexpr M DELETE { "Delete", "删除", "削除" };
// Replaces DELETE on the same button while the deletion is armed, so it has to tell the user that
// the next click is final.
inline constexpr M DELETE_AGAIN { "Click again to delete", "再点一次即删除", "もう一度クリックで削除" };
inline constexpr M BAD_KEY { "That does not look like an API key.", "这不像一个 API 密钥。", "APIキーとしては正しくないようです。" };
inline constexpr M KEY_SAVED { "Key saved. The quorbs skill and the Claude Code hook are in place.", "密钥已保存。quorbs 技能与 Claude Code 的 hook 已就位。", "キーを保存しました。quorbsのスキルとClaude Codeのフックを配置しました。" };

// Account
inline constexpr M X_ACCOUNT { "X account", "X 账号", "Xアカウント" };
inline constexpr M PROFILE { "Profile", "个人资料", "プロフィール" };
inline constexpr M PROFILE_DESC { "Log in with X to put your name and avatar on Ranks.", "用 X 登录，把名字与头像放到排行榜上。", "Xでサインインすると、名前とアバターがランキングに表示されます。" };
inline constexpr M LOG_IN { "Log in", "登录", "サインイン" };
inline constexpr M LOG_OUT { "Log out", "退出登录", "サインアウト" };
inline constexpr M SHARING { "Leaderboard sharing", "排行榜共享", "ランキング共有" };
inline constexpr M WHAT_LEAVES { "What leaves this computer", "离开这台电脑的数据", "このコンピューターから出る情報" };
// This is a statement to the user about what is sent and what is not. A change to the data that is
// sent has to change the list in all three languages.
inline constexpr M WHAT_LEAVES_DESC { "Per UTC day: token totals and the message count, plus a random install id and the app version. No prompts, replies, file paths or project names.", "按 UTC 日：token 总数与消息数，外加一个随机安装 id 与应用版本。不含提问、回复、文件路径或项目名。", "UTCの日ごとに：トークンの合計とメッセージ数、ランダムなインストールIDとアプリのバージョン。プロンプト、応答、ファイルパス、プロジェクト名は送りません。" };
inline constexpr M DAILY_TOTALS { "Daily totals", "每日汇总", "毎日の合計" };
inline constexpr M WHEN { "When", "时机", "タイミング" };
// The interval is plain text here and has to follow the timer that sends the totals.
inline constexpr M WHEN_DESC { "Right after you sign in, then every 10 minutes while signed in.", "登录后立刻一次，此后登录期间每 10 分钟一次。", "サインイン直後に1回、その後サインイン中は10分ごと。" };
inline constexpr M SIGNED_IN_ONLY { "Signed in only", "仅登录时", "サインイン中のみ" };
inline constexpr M SIGN_IN_TOKEN { "Sign-in token", "登录令牌", "サインイン用トークン" };
inline constexpr M SIGN_IN_TOKEN_DESC { "The refresh token lives in the desktop's Secret Service keyring, never in a file.", "刷新令牌只存在桌面的 Secret Service 密钥环里，从不落文件。", "リフレッシュトークンはデスクトップのSecret Serviceキーリングにだけ保存し、ファイルには書きません。" };
inline constexpr M KEYRING { "Keyring", "密钥环", "キーリング" };

// Keyboard
inline constexpr M IN_TERMINAL { "In the terminal", "在终端里", "ターミナル内" };
// A row bound everywhere whose Control key goes to a terminal's program there.
inline constexpr M IN_TERMINAL_USE { "In the terminal: {}", "在终端里：{}", "ターミナル内：{}" };
inline constexpr M IN_SWITCHER { "While the switcher is open", "切换器开着时", "切り替え表示中" };
inline constexpr M IN_READER { "In the file reader", "在文件阅读器里", "ファイルリーダー内" };
inline constexpr M IN_FILE_TREE { "In the file tree", "在文件树里", "ファイルツリー内" };

// About
inline constexpr M VERSION { "Version", "版本", "バージョン" };
inline constexpr M CHANNEL { "Channel", "渠道", "チャネル" };
inline constexpr M DEVELOPMENT { "Development", "开发", "開発" };
inline constexpr M DEVELOPMENT_DESC { "A development build: the TarvelCode Dev app that `./run.sh` builds from the source tree.", "开发版：由 `./run.sh` 从源码树构建的 TarvelCode Dev 应用。", "開発ビルド：ソースツリーから `./run.sh` がビルドするTarvelCode Devアプリです。" };
inline constexpr M RELEASE { "Release", "发布", "リリース" };
inline constexpr M RELEASE_DESC { "A signed release from tarvel.dev.", "来自 tarvel.dev 的签名发布版。", "tarvel.devからの署名付きリリースです。" };
inline constexpr M UPDATES { "Updates", "更新", "アップデート" };
inline constexpr M CHECKING { "Checking…", "检查中…", "確認中…" };
inline constexpr M CHECKING_DESC { "Looking for a newer release.", "正在找更新的版本。", "新しいリリースを探しています。" };
// The {} takes the reason. The text supplies the colon before it and the full stop after it, so
// the reason should come as a fragment without its own stop.
inline constexpr M NEVER_UPDATES { "This build never updates itself: {}.", "这个包永不自更新：{}。", "このビルドは自動更新しません：{}。" };
inline constexpr M UP_TO_DATE { "Up to date", "已是最新", "最新です" };
// The interval of 6 hours is written into each text and has to follow the timer of the update
// check.
inline constexpr M CHECKED_JUST_NOW { "Checked just now. Checks again every 6 hours.", "刚刚检查过。每 6 小时再查一次。", "たった今確認しました。6時間ごとに再確認します。" };
inline constexpr M CHECK_FAILED { "Check failed", "检查失败", "確認に失敗しました" };
inline constexpr M RESTART_TO_UPDATE { "Restart to update", "重启以更新", "再起動して更新" };
inline constexpr M RESTART_DESC { "Restart to switch to the new version.", "重启即换到新版本。", "再起動すると新しいバージョンに切り替わります。" };
// Used instead of RESTART_DESC when the old version is kept: the {} takes the name it stays under.
// Without such a name the plain text is the one to use.
inline constexpr M RESTART_KEEPS_DESC { "Restart to switch to the new version. The old one stays as {} for a rollback.", "重启即换到新版本。旧版本留作 {}，可用来回退。", "再起動すると新しいバージョンに切り替わります。古いものはロールバック用に{}として残ります。" };
inline constexpr M OPEN_DOWNLOAD { "Open download page", "打开下载页", "ダウンロードページを開く" };
inline constexpr M OPEN_DOWNLOAD_DESC { "This copy cannot replace itself: the browser opens the new version's download page.", "这个副本无法自行替换：浏览器会打开新版本的下载页。", "このコピーは自分自身を置き換えられません：ブラウザで新しいバージョンのダウンロードページを開きます。" };

}
