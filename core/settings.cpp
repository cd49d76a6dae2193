/*
 * Keeps named values in memory as cSHAREDSetting records in a keyed collection, with AddSetting as
 * the one write path: commas leave the name, Booleans become -1 or 0, an existing name is updated
 * in place and a new one appended. RetrieveSetting reads by key and turns the words TRUE and
 * FALSE, in English or the locale's, back into Booleans. Numbered sets are plain settings
 * underneath, a SET_INDEX counter and SET_1, SET_2... members, kept in step by AddToSet and
 * DeleteFromSetByIndex. Most steps run under TrapStep or TrapHolds.
 */
#include "core/settings.h"

#include "core/datesubs.h"
#include "core/logging.h"
#include "core/modfw.h"
#include "core/text.h"
#include "core/trap.h"
#include "platform/runtime/error.h"
#include "platform/runtime/locale.h"
#include "platform/runtime/strings.h"

#include <cstdint>
#include <memory>

namespace {

const QString kModule = QStringLiteral("cSHAREDSettings");

std::unique_ptr<cSHAREDSettings> settingsSlot;

// An item that does not hold a setting record raises error 13 rather than yielding null.
std::shared_ptr<cSHAREDSetting> record(const rt::Variant& item) {
    auto rec = item.As<cSHAREDSetting>();
    if (!rec) rt::Raise(13);
    return rec;
}

QString indexName(const QString& set) { return set + QStringLiteral("_INDEX"); }
QString memberName(const QString& set, int32_t index) { return set + QLatin1Char('_') + QString::number(index); }

// The set members count in 16-bit integers: a limit beyond them overflows.
int16_t counterLimit(int32_t last) {
    if (last < INT16_MIN || last > INT16_MAX) rt::Raise(6);
    return static_cast<int16_t>(last);
}

// The zero test's reading of text; text that does not read as a number cannot be
// compared with one.
bool isZero(const rt::Variant& v) {
    // Text goes through the locale's number reading, so '0' counts as zero and 'abc' raises error
    // 13.
    if (v.IsString()) {
        const std::optional<double> n = rt::ReadLocaleNumber(v.CStr());
        if (!n) rt::Raise(13);
        return *n == 0.0;
    }
    const std::optional<int> order = rt::Variant::Compare(v, rt::Variant::Integer(0));
    return order && *order == 0;  // a comparison with Null counts as false
}

}  // namespace

cSHAREDSettings& modFW::Settings() { return Instance(settingsSlot); }

cSHAREDSettings::cSHAREDSettings() : settings_(rt::NewCollection()) {}

cSHAREDSettings::~cSHAREDSettings() = default;

int32_t cSHAREDSettings::SettingsCount() const { return settings_->Count(); }

QString cSHAREDSettings::SettingNameByIndex(int32_t Index) {
    QString name;
    // An index with no setting leaves the name empty.
    TrapStep("SettingNameByIndex", kModule, [&] { name = record(settings_->Item(Index))->KeyName; }, PassingOver(9));
    return name;
}

// Both sSet and StoreSetting only forward to AddSetting.
void cSHAREDSettings::sSet(const QString& SettingTitle, const rt::Variant& SettingValue) {
    StoreSetting(SettingTitle, SettingValue);
}

void cSHAREDSettings::StoreSetting(const QString& SettingTitle, const rt::Variant& SettingValue) {
    AddSetting(SettingTitle, SettingValue);
}

rt::Variant cSHAREDSettings::sGetWD(const QString& SettingName, const rt::Variant& DefaultIfZero) {
    return RetrieveWithDefault(SettingName, DefaultIfZero);
}

rt::Variant cSHAREDSettings::RetrieveWithDefault(const QString& SettingName, const rt::Variant& DefaultIfZero) {
    const rt::Variant v = RetrieveSetting(SettingName, DefaultIfZero);
    // A missing setting and a stored zero both give DefaultIfZero: a stored '0' returns the
    // default, a stored '5' itself.
    return TrapHolds("RetrieveWithDefault", kModule, [&] { return isZero(v); }) ? DefaultIfZero : v;
}

void cSHAREDSettings::DeleteAllSettings() { settings_ = rt::NewCollection(); }

rt::Variant cSHAREDSettings::sGet(const QString& SettingName, const rt::Variant& DefaultIfUnknown) {
    return RetrieveSetting(SettingName, DefaultIfUnknown);
}

rt::Variant cSHAREDSettings::RetrieveSetting(const QString& SettingName, const rt::Variant& DefaultIfUnknown) {
    rt::Variant result = DefaultIfUnknown;
    try {
        // The name is used as given: unlike AddSetting and IsSettingPresent, its commas are not
        // removed, so a name given with commas is not found.
        if (!settings_->Contains(SettingName)) return result;
        result = record(settings_->Item(SettingName))->KeyValue;
        // Trimmed, upper-cased words turn into Booleans: ' true ' gives true; -1 as stored by
        // AddSetting is no word and stays -1.
        const QString text = rt::UCase(rt::Trim(result.CStr()));
        cSharedDateSubs& locale = modFW::DateSubs();
        if (text == QLatin1String("FALSE") || text == locale.FalseStr()) {
            result = false;
        } else if (text == QLatin1String("TRUE") || text == locale.TrueStr()) {
            result = true;
        }
    } catch (...) {
        // A lookup gives what it holds so far.
    }
    return result;
}

bool cSHAREDSettings::IsSettingPresent(const QString& SettingTitle) {
    try {
        // Commas are removed to match the keys AddSetting stores; any failure reads as absent.
        return settings_->Contains(rt::Replace(SettingTitle, QStringLiteral(","), QString()));
    } catch (...) {
        return false;
    }
}

void cSHAREDSettings::DeleteSettingByName(const QString& SettingName) {
    try {
        // Found without its commas, removed under the name as given: a name holding a
        // comma stays.
        if (IsSettingPresent(SettingName)) settings_->Remove(SettingName);
    } catch (...) {
    }
}

void cSHAREDSettings::DeleteSetting(int32_t Index) {
    TrapStep("DeleteSetting", kModule, [&] { settings_->Remove(Index); });
}

int32_t cSHAREDSettings::AddToSet(const QString& SetName, const rt::Variant& SettingValue) {
    const QString set = rt::UCase(SetName);
    int32_t idx = 0;
    // The counter is raised and stored before the member, and raised again while that index is
    // taken: with INDEX 2 and a stray S_3, it stores S_4 and returns 4.
    do {
        const int64_t next = static_cast<int64_t>(RetrieveSetting(indexName(set), rt::Variant::Long(0)).CLng()) + 1;
        if (next > INT32_MAX) rt::Raise(6);
        idx = static_cast<int32_t>(next);
        StoreSetting(indexName(set), rt::Variant::Long(idx));
    } while (IsSettingPresent(memberName(set, idx)));
    StoreSetting(memberName(set, idx), SettingValue);
    return idx;
}

int32_t cSHAREDSettings::LastIndexInSet(const QString& SettingTitle) {
    // The highest index handed out, or 0 when the set has none; after gaps it exceeds the member
    // count.
    return RetrieveSetting(indexName(rt::UCase(SettingTitle)), rt::Variant::Long(0)).CLng();
}

void cSHAREDSettings::DeleteFromSetByValue(const QString& SetName, const rt::Variant& ValueToFind) {
    const QString set = rt::UCase(SetName);
    const int16_t last = counterLimit(LastIndexInSet(set));
    const QString wanted = ValueToFind.CStr();
    // Members compare as text through StringsEqual; only the first match is deleted, with the
    // later members moved down.
    for (int16_t i = 1; i <= last; ++i) {
        if (modFW::Text().StringsEqual(RetrieveSetting(memberName(set, i)).CStr(), wanted)) {
            DeleteFromSetByIndex(set, i);
            return;
        }
        // Stops before ++i would overflow the 16-bit counter at 32767.
        if (i == INT16_MAX) break;
    }
}

bool cSHAREDSettings::ValueInSet(const QString& SetName, const rt::Variant& ValueToFind) {
    const QString set = rt::UCase(SetName);
    const int16_t last = counterLimit(LastIndexInSet(set));
    const QString wanted = ValueToFind.CStr();
    for (int16_t i = 1; i <= last; ++i) {
        if (modFW::Text().StringsEqual(RetrieveSetting(memberName(set, i)).CStr(), wanted)) return true;
        if (i == INT16_MAX) break;
    }
    return false;
}

int32_t cSHAREDSettings::SetCount(const QString& SettingTitle) {
    const int32_t last = LastIndexInSet(SettingTitle);
    int32_t count = 0;
    // Counts only members present: INDEX 5 with members 1, 2 and 4 gives 3 and logs a warning.
    for (int32_t i = 1; i <= last; ++i)
        if (IsSettingPresent(memberName(SettingTitle, i))) ++count;
    if (count != last) {
        modFW::Logging().AddAction(QStringLiteral("WARNING: LastIDX and Setcount not the same with setting '") +
                                   SettingTitle + QLatin1Char('\''));
    }
    return count;
}

void cSHAREDSettings::DeleteASet(const QString& SetName) {
    // Scans ten indexes past the member count: with 3 members it looks at 1 to 13, then removes
    // the counter.
    const int16_t limit = counterLimit(SetCount(SetName) + 10);
    for (int16_t i = 1; i <= limit; ++i) {
        if (IsSettingPresent(memberName(SetName, i))) DeleteSettingByName(memberName(SetName, i));
        if (i == INT16_MAX) break;
    }
    DeleteSettingByName(indexName(SetName));
}

void cSHAREDSettings::AddSetting(const QString& name, const rt::Variant& value) {
    const QString proc = QStringLiteral("AddSetting");
    rt::Variant stored = value;
    QString key = name;
    TrapStep(proc, kModule, [&] {
        // Booleans are stored as -1 and 0, the numbers the loader also gives TRUE and FALSE.
        if (stored.VarType() == rt::vbBoolean) stored = rt::Variant::Integer(stored.CBool() ? -1 : 0);
    });
    // A file line splits at its first comma, so a name may hold none.
    TrapStep(proc, kModule, [&] { key = rt::Replace(key, QStringLiteral(","), QString()); });
    bool present = true;  // a failed test counts as held
    TrapStep(proc, kModule, [&] { present = IsSettingPresent(key); });
    if (present) {
        // An existing name keeps its record and position; only its value changes.
        TrapStep(proc, kModule, [&] { record(settings_->Item(key))->KeyValue = stored; });
        return;
    }
    TrapStep(proc, kModule, [&] {
        // Without a name there is no key to find the setting by again.
        if (key.isEmpty()) rt::Raise(5);
        auto rec = std::make_shared<cSHAREDSetting>();
        rec->KeyName = key;
        rec->KeyValue = stored;
        // New names go to the end under their comma-free key, so the store keeps the order of
        // first storing.
        settings_->Add(rt::Variant(rt::ObjectRef(rec)), key);
    });
}

// A cocktail sort by KeyName with QString::compare, which is case-sensitive: each forward pass
// carries the largest name to upper and each backward pass the smallest to lower.
void cSHAREDSettings::SortSettings() {
    const QString proc = QStringLiteral("SortSettings");
    rt::Collection& c = *settings_;
    if (c.Count() > INT16_MAX) {
        // Positions are 16-bit: more settings than that stay as they are.
        LogTrapped(rt::Error(6), proc, kModule);
        return;
    }
    auto name = [&](int16_t i) { return record(c.Item(i))->KeyName; };
    // Moves the setting at i + 1 in front of the one at i, with its key.
    auto swapWithNext = [&](int16_t i) {
        const rt::Variant item = c.Item(i + 1);
        const QString key = c.KeyOf(i + 1);
        c.Remove(i + 1);
        // Adding before position i puts it in front: [B, A] with i 1 becomes [A, B].
        c.Add(item, key, i);
    };
    int16_t lower = 1;
    auto upper = static_cast<int16_t>(c.Count());
    bool sorted = false;
    // Ends after a round in which neither pass swapped.
    while (!sorted) {
        sorted = true;
        for (int16_t i = lower; i <= upper - 1; ++i) {
            TrapStep(proc, kModule, [&] {
                if (name(i).compare(name(static_cast<int16_t>(i + 1))) > 0) {
                    swapWithNext(i);
                    sorted = false;
                }
            });
        }
        ++lower;
        for (int16_t i = upper; i >= lower; --i) {
            TrapStep(proc, kModule, [&] {
                if (name(i).compare(name(static_cast<int16_t>(i - 1))) < 0) {
                    swapWithNext(static_cast<int16_t>(i - 1));
                    sorted = false;
                }
            });
        }
        --upper;
    }
}

void cSHAREDSettings::DeleteFromSetByIndex(const QString& SetName, int16_t index) {
    const QString set = rt::UCase(SetName);
    const int32_t last = LastIndexInSet(set);
    // Later members move down one and the last is removed: deleting 2 of 4 copies S_3 to S_2 and
    // S_4 to S_3, removes S_4 and stores INDEX 3.
    if (index < last) {
        for (int32_t i = index + 1; i <= last; ++i)
            StoreSetting(memberName(set, i - 1), RetrieveSetting(memberName(set, i)));
        DeleteSettingByName(memberName(set, last));
    } else {
        DeleteSettingByName(memberName(set, index));
    }
    StoreSetting(indexName(set), rt::Variant::Long(last - 1));
}
