#pragma once
// The viewer's pictures: the service pictures of the log grid (ImageList2)
// and the images of the menu actions, drawn at start.
#include <QIcon>

namespace viewer {

// 0 handset, 1 fax, 2 data, 3 question mark, 4 loudspeaker, 5 fax with handset.
QIcon LogImage(int index);
// The image numbers of the actions (0 Beenden ... 11 Lurvik beenden).
QIcon ActionImage(int index);

} // namespace viewer
