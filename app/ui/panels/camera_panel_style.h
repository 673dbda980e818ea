#pragma once

class QTabWidget;

// The program's style sheet gives every widget an opaque window background; a camera panel's page
// stack and pages must stay clear so that only the panel's own translucent black lies over the live
// picture. Their own style sheets say so (a rule in the panel's sheet loses against the program's
// once the live view carries a sheet of its own). Call after the pages have been added.
void make_pages_clear(QTabWidget *panel);
