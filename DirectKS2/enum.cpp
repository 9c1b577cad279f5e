/*
 * Finds the kernel-streaming devices that belong to all the requested categories and keeps a
 * filter object for each one that can be set up as asked. EnumFilters walks the interfaces of the
 * first category, checks the others through aliases, and then opens and examines each candidate.
 * Along the way it fills the global tables of device names. The filters belong to this object, so
 * pointers to them last only until the next EnumFilters call or its destruction.
 */
#include "DirectKS2/enum.h"

#include <cstdio>
#include <cstring>

#include "DirectKS2/audfilter.h"
#include "audio/AudioStartup.h"
#include "diag/Log.h"

namespace {

// The device's name: its friendly name, else its description.
void GetFriendlyName(HDEVINFO hInfo, SP_DEVINFO_DATA* pDevice, CKsFilter* pFilter) {
    BYTE name[512];
    if (SetupDiGetDeviceRegistryPropertyA(hInfo, pDevice, SPDRP_FRIENDLYNAME, nullptr, name, sizeof name,
                                          nullptr) ||
        SetupDiGetDeviceRegistryPropertyA(hInfo, pDevice, SPDRP_DEVICEDESC, nullptr, name, sizeof name,
                                          nullptr))
        std::snprintf(pFilter->m_szFriendlyName, sizeof pFilter->m_szFriendlyName, "%s",
                      reinterpret_cast<const char*>(name));
    else
        std::snprintf(pFilter->m_szFriendlyName, sizeof pFilter->m_szFriendlyName, "%s", pFilter->m_szPath);
}

}  // namespace

CKsEnumFilters::CKsEnumFilters(HRESULT* phr) {
    *phr = S_OK;
}

CKsEnumFilters::~CKsEnumFilters() {
    DestroyLists();
}

void CKsEnumFilters::DestroyLists() {
    // The list holds plain pointers, so the filters are deleted before the nodes are removed.
    for (auto* n = m_Filters.Head(); n; n = n->pNext) delete n->pData;
    m_Filters.RemoveAll();
}

HRESULT CKsEnumFilters::EnumFilters(ETechnology eFilterType, const GUID* aguidCategories,
                                    uint32_t nCategories, BOOL bNeedPins, BOOL bTopology, BOOL bInstantiate) {
    g_Log.Print("CKsEnumFilters::EnumFilters");
    DestroyLists();
    // Having no category is not an error: the list is left empty and the result is S_OK, unlike a
    // search that finds nothing.
    if (!aguidCategories || nCategories == 0 || IsEqualGUID(aguidCategories[0], GUID_NULL)) return S_OK;

    HDEVINFO hInfo =
        SetupDiGetClassDevsA(&aguidCategories[0], nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (hInfo == INVALID_HANDLE_VALUE) return E_FAIL;

    HRESULT hr = S_OK;
    SP_DEVICE_INTERFACE_DATA iface = {sizeof iface, {}, 0, 0};
    for (DWORD member = 0; SetupDiEnumDeviceInterfaces(hInfo, nullptr, &aguidCategories[0], member, &iface);
         ++member) {
        alignas(8) BYTE detailBuffer[525];
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detailBuffer);
        // SetupAPI wants the size of the fixed structure here, while the size of the whole buffer
        // goes in as an argument. A path too long for the buffer makes the call fail, and the
        // device is skipped.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        SP_DEVINFO_DATA device = {sizeof device, {}, 0, 0};
        if (!SetupDiGetDeviceInterfaceDetailA(hInfo, &iface, detail, sizeof detailBuffer, nullptr, &device))
            continue;

        bool aliased = true;
        // One missing, flagless or removed alias is enough to rule the device out. An audio device
        // without a capture alias is dropped this way when recording filters are sought.
        for (uint32_t c = 1; c < nCategories && aliased; ++c) {
            SP_DEVICE_INTERFACE_DATA alias = {sizeof alias, {}, 0, 0};
            aliased = SetupDiGetDeviceInterfaceAlias(hInfo, &iface, &aguidCategories[c], &alias) &&
                      alias.Flags && !(alias.Flags & SPINT_REMOVED);
        }
        if (!aliased) continue;

        HRESULT hrFilter = S_OK;
        CKsFilter* filter = eFilterType == eAudRen || eFilterType == eAudCap
                                ? new (std::nothrow) CKsAudFilter(detail->DevicePath, eFilterType, &hrFilter)
                                : new (std::nothrow) CKsFilter(detail->DevicePath, &hrFilter);
        if (!filter) {
            // Remembered while the search goes on, so the caller gets E_OUTOFMEMORY even if other
            // filters were found.
            hr = E_OUTOFMEMORY;
            continue;
        }
        // Topology and pins are read from an opened filter, so asking for either one also
        // instantiates it. The first failure skips the remaining steps.
        if (SUCCEEDED(hrFilter) && (bNeedPins || bTopology || bInstantiate)) {
            hrFilter = filter->Instantiate();
            if (SUCCEEDED(hrFilter) && bTopology) hrFilter = filter->GetTopology();
            if (bNeedPins && SUCCEEDED(hrFilter)) hrFilter = filter->EnumeratePins();
        }
        // A device that fails is dropped without failing the search.
        if (FAILED(hrFilter) || !m_Filters.AddTail(filter)) {
            delete filter;
            continue;
        }
        GetFriendlyName(hInfo, &device, filter);
        const bool render = eFilterType == eAudRen;
        char(*names)[260] = render ? g_szRenderDevices : g_szCaptureDevices;
        int& count = render ? g_iNumRenderDevices : g_iNumCaptureDevices;
        // The tables take ten names; further filters stay in the list without one. Names and
        // filters are appended in the same order, so with the count starting at zero, name 2
        // belongs to the filter PickFilter reaches with index 2.
        if (count < 10) {
            // Copies 259 bytes and sets the 260th to zero, so the entry is terminated even when
            // the name fills it.
            std::memcpy(names[count], filter->m_szFriendlyName, sizeof names[count] - 1);
            names[count][sizeof names[count] - 1] = 0;
            ++count;
            g_Log.Print(render ? "eAudRen DeviceName = " : "eAudCap DeviceName = ", filter->m_szFriendlyName);
        }
    }
    SetupDiDestroyDeviceInfoList(hInfo);
    // Finding nothing usable becomes E_FAIL, which CaptureThreadProc reports as no compatible
    // filter.
    if (SUCCEEDED(hr) && m_Filters.IsEmpty()) hr = E_FAIL;
    return hr;
}
