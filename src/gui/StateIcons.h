#pragma once
// The five 16 px state pictures of the site and history lists, indexed by a site's StateIndex:
// 0 at rest (a globe), 1 a query item running (a blue play triangle), 2 an item failed (a red
// circle with a cross), 3 all items ended (a light-blue skip-to-end mark), 4 items not queried
// because the run was stopped (a grey circle with a stop square). Drawn once, so they read the
// same on every platform and need no image files.

#include <QIcon>

namespace vesk {

constexpr int kStateIconCount = 5;

// The picture of a state; an index outside 0..4 gives a null icon.
const QIcon& StateIcon(int StateIndex);

} // namespace vesk
