#pragma once
// The four 16 px state pictures of the site and history lists, indexed by a site's StateIndex:
// 0 at rest (a globe), 1 a query item running (a blue play triangle), 2 an item failed (a red
// circle with a cross), 3 all items ended (a light-blue skip-to-end mark). Drawn once, so they
// read the same on every platform and need no image files.

#include <QIcon>

namespace vesk {

constexpr int kStateIconCount = 4;

// The picture of a state; an index outside 0..3 gives a null icon.
const QIcon& StateIcon(int StateIndex);

} // namespace vesk
