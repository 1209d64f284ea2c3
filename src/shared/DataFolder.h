#pragma once
// Makes the data folder ready before a program reads its settings. In an
// installed suite each user's folder ($XDG_DATA_HOME/velmora) is made on the
// first start from the defaults beside the programs (defaults/: the settings
// file, an empty MSN list, an empty contact database); the call logs go to
// its logs/. An existing folder is used only when it is the user's own, by
// the same rules as the runtime folder: anyone else who could write there
// could change the settings or the contacts. In a build or a copied folder
// (data folder = programs' folder) nothing is made or checked.
#include <QString>

// True when the data folder can be used. Otherwise false with a German
// reason in *error; nothing is left half made: the folder is assembled
// beside its place and renamed into it in one step.
bool PrepareDataFolder(QString *error);
