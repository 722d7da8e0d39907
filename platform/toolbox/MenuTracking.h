// Menu tracking without a screen: menus are opened, hovered, keyed, chosen and closed by calls
// (the scripted driver makes them), and every step sends the events a user's tracking sends:
//   opening   kEventMenuOpening, '1sto' true only at a menu's first opening
//   hover     kEventMenuTargetItem, 'item' = the 1-based index (opens the item's submenu)
//   key       a raw key down ('kcod', 'kmod', 'kchr') to the open menu, the deepest one
//   choose    the menus close (kEventMenuClosed, deepest first), the item blinks LMGetMenuFlash
//             times and its command goes out with the menu context
//   close     kEventMenuClosed for each open menu, then kEventMenuEndTracking
// Pop-up and contextual menus take their answer from a queue (0 dismisses).
#pragma once

#include <functional>
#include <vector>

#include "platform/toolbox/Menus.h"

namespace tb {

// Opens a menu of the bar (starting the tracking) or, while tracking, a further menu.
OSStatus TrackOpenMenu(MenuRef menu);
// Targets an item of the deepest open menu.
OSStatus TrackHoverItem(MenuItemIndex index);
// A key pressed while menus are open. Return or Enter chooses the targeted item, Escape closes.
OSStatus TrackKeyInMenu(std::uint32_t keyCode, std::uint32_t modifiers, const std::string& chars);
// Chooses an item of the deepest open menu (a disabled one only closes the menus).
OSStatus TrackChooseItem(MenuItemIndex index);
void TrackCloseMenus();
// Closes the open menus deeper than `menu` (a face's pointer went back to a parent menu).
void TrackCloseMenusAbove(MenuRef menu);
std::vector<MenuRef> OpenMenus();
MenuItemIndex TargetedItem();

// Answers for the next pop-ups, in order (0: dismissed).
void QueuePopUpAnswer(MenuItemIndex index);
// A face that shows pop-ups on a screen: it shows the open pop-up menu at a global position and
// answers the chosen item of it (0: dismissed). Without one, answers come from the queue.
using PopUpPresenter = std::function<MenuItemIndex(MenuRef menu, Point where)>;
void SetPopUpPresenter(PopUpPresenter presenter);
// Pops up a menu; answers (menu ID << 16) | item, 0 when dismissed.
std::int32_t PopUpMenuSelect(MenuRef menu, std::int16_t top, std::int16_t left, MenuItemIndex popUpItem);
// The same for a contextual menu (context kMenuContextContextualMenu); answers the item, 0 when dismissed.
MenuItemIndex TrackContextualMenu(MenuRef menu, Point where);
// Every pop-up is shown to this observer first, as it is about to be tracked (the scripted
// driver's log).
using PopUpObserver = std::function<void(MenuRef menu, Point where)>;
void SetPopUpObserver(PopUpObserver observer);
// Where the last pop-up was shown (global, top-left origin).
Point LastPopUpLocation();

// The height a menu takes on the screen: a face measures its own menus; without one, 19 pixels an
// item, 12 a separator and 8 of frame.
using MenuHeightProvider = std::function<double(MenuRef menu)>;
void SetMenuHeightProvider(MenuHeightProvider provider);
double MenuHeight(MenuRef menu);

// What a host's standard application handling does with an input event: the event goes to the
// application target; a raw key down that no handler took is offered to the menu bar's key
// equivalents (performed).
OSStatus SendEventToApplication(const EventRef& event);

void ResetTrackingState();

}  // namespace tb
