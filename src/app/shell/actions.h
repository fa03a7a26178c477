#pragma once
// The program's named actions. Each is a unit value registered with the UI
// framework before main runs; the views that own them install the handlers,
// except quorbs::Quit and quorbs::DevToasts, which start-up handles.

#include "gui/action.h"

GUI_ACTIONS(workspace, OpenSettings, OpenProject, NewTerminal, CloseTerminal, ToggleTerminal, NextTerminal, PrevTerminal,
    CancelSwitcher, ShowFiles, ShowGame, ShowQuorbs, ShowGit, ShowRanks, FocusSearch, OpenLogin, OpenProfile)

GUI_ACTIONS(terminal, Copy, Paste, SelectAll, Clear, Find, FindNext, FindPrev, ScrollPageUp, ScrollPageDown, ScrollLineUp,
    ScrollLineDown, ScrollToTop, ScrollToBottom)

GUI_ACTIONS(file_tree, CopyPath, CopyRelativePath, RevealInFinder, Rename, Trash, Delete)

GUI_ACTIONS(reader, Copy, SelectAll)

GUI_ACTIONS(quorbs, Quit, DevToasts)
