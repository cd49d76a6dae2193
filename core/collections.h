#pragma once
// Placeholder: the collection helpers are written in their own change.
class cSharedCol {};
