#pragma once
// The settings store: named values in memory, in the order each name was first stored,
// with numbered sets built from ordinary settings ("S_INDEX" holds the highest index,
// "S_1", "S_2"... the members). Names compare without regard to case; lookups go
// through the collection's hashed keys.
#include "platform/runtime/collection.h"
#include "platform/runtime/variant.h"

#include <QString>
#include <cstdint>

// One named value of the store.
class cSHAREDSetting : public rt::Object {
public:
    QString KeyName;
    rt::Variant KeyValue;
};

class cSHAREDSettings {
public:
    cSHAREDSettings();
    ~cSHAREDSettings();
    cSHAREDSettings(const cSHAREDSettings&) = delete;
    cSHAREDSettings& operator=(const cSHAREDSettings&) = delete;

    int32_t SettingsCount() const;
    QString SettingNameByIndex(int32_t Index);  // 1 = first; "" when there is none
    void sSet(const QString& SettingTitle, const rt::Variant& SettingValue);
    void StoreSetting(const QString& SettingTitle, const rt::Variant& SettingValue);
    rt::Variant sGetWD(const QString& SettingName, const rt::Variant& DefaultIfZero);
    rt::Variant RetrieveWithDefault(const QString& SettingName, const rt::Variant& DefaultIfZero);
    void DeleteAllSettings();
    rt::Variant sGet(const QString& SettingName, const rt::Variant& DefaultIfUnknown = rt::Variant());
    rt::Variant RetrieveSetting(const QString& SettingName, const rt::Variant& DefaultIfUnknown = rt::Variant());
    bool IsSettingPresent(const QString& SettingTitle);
    // The settings file; defined with the file's format.
    bool SaveSettings(const QString& SettingsFile);
    void LoadSettings(const QString& SettingsFile);
    void DeleteSettingByName(const QString& SettingName);
    void DeleteSetting(int32_t Index);
    int32_t AddToSet(const QString& SetName, const rt::Variant& SettingValue);
    int32_t LastIndexInSet(const QString& SettingTitle);
    void DeleteFromSetByValue(const QString& SetName, const rt::Variant& ValueToFind);
    bool ValueInSet(const QString& SetName, const rt::Variant& ValueToFind);
    int32_t SetCount(const QString& SettingTitle);
    void DeleteASet(const QString& SetName);

private:
    friend struct SettingsTestAccess;  // reaches the sort, which nothing else calls

    void AddSetting(const QString& name, const rt::Variant& value);
    void SortSettings();
    void DeleteFromSetByIndex(const QString& SetName, int16_t index);

    rt::CollectionRef settings_;
};
