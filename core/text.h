#pragma once
// Placeholder: the text routines are written in their own change.
class cSharedText {};
