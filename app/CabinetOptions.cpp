/*
 * Reads an impulse response file, loads it into the chain's cabinet and only then posts the switch
 * that turns the cabinet on.
 */
#include "app/CabinetOptions.h"

#include "dsp/Dsp.h"

std::shared_ptr<const CImpulseResponse> ReadCabinetFile(const std::string& file, std::string* pError) {
    auto ir = std::make_shared<CImpulseResponse>();
    std::string why;
    if (!LoadImpulseResponse(file, ir.get(), &why)) {
        *pError = file + ": not a cabinet impulse response: " + why;
        return nullptr;
    }
    return ir;
}

bool SetCabinet(const std::string& file, std::string* pError) {
    // The word is tested before any file is opened, so a file named off needs a path such as
    // ./off.
    if (file == "off") return g_Dsp.PostCabinetPower(false);
    std::shared_ptr<const CImpulseResponse> ir = ReadCabinetFile(file, pError);
    if (!ir) return false;
    if (!g_Dsp.m_Cabinet.Load(std::move(ir))) {
        *pError = file + ": out of memory for the cabinet";
        return false;
    }
    if (!g_Dsp.PostCabinetPower(true)) {
        *pError = "the chain's hand-over is full; try again";
        return false;
    }
    return true;
}
