// What the window knows of zud.db, as SettingsState.database_state holds it: the pages
// show the lists, or say that the database is being prepared, or that none is open.
#pragma once

namespace zud::ui {

enum class DatabaseState {
    Open = 0,         // the lists shown are the database's
    Opening = 1,      // the first opening works; nothing acts on the lists until they come
    Unavailable = 2,  // no database could be opened: the import and the restore alone work
};

}  // namespace zud::ui
