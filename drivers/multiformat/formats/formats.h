// Every reader of the default driver, by kind. The dispatcher's tables refer
// to these; a reader not yet built stays out of the tables (nullptr there).
#pragma once

#include <cstdint>
#include <string>

namespace mf {

// Continuing readers: work on the archive ReadFormat already opened.
int32_t ReadDarkForcesGob();
int32_t ReadJediKnightGob();
int32_t ReadQuakePak();
int32_t ReadQuakeWad();
int32_t ReadDk2Wad();
int32_t ReadWestwoodPak();

// Named readers: open the file they are given.
int32_t ReadScanvault(const std::string& fileName);
int32_t ReadGrp(const std::string& fileName);
int32_t ReadArt(const std::string& fileName);
int32_t ReadSdt(const std::string& fileName);
int32_t ReadRfh(const std::string& fileName);
int32_t ReadDta(const std::string& fileName);
int32_t ReadHog(const std::string& fileName);
int32_t ReadVp(const std::string& fileName);
int32_t ReadVol(const std::string& fileName);
int32_t ReadDrs(const std::string& fileName);
int32_t ReadFfl(const std::string& fileName);
int32_t ReadRes(const std::string& fileName);
int32_t ReadSad(const std::string& fileName);
int32_t ReadSnd(const std::string& fileName);
int32_t ReadSlf(const std::string& fileName);
int32_t ReadBox(const std::string& fileName);
int32_t ReadZfs(const std::string& fileName);
int32_t ReadRez(const std::string& fileName);
int32_t ReadDni(const std::string& fileName);
int32_t ReadAwf(const std::string& fileName);
int32_t ReadPbo(const std::string& fileName);
int32_t ReadPkr(const std::string& fileName);
int32_t ReadXcr(const std::string& fileName);
int32_t ReadFar(const std::string& fileName);
int32_t ReadHal(const std::string& fileName);
int32_t ReadSyn(const std::string& fileName);
int32_t ReadPff(const std::string& fileName);
int32_t ReadBag(const std::string& fileName);
int32_t ReadBun(const std::string& fileName);
int32_t ReadDat(const std::string& fileName);
int32_t ReadPod(const std::string& fileName);
int32_t ReadBkf(const std::string& fileName);
int32_t ReadSni(const std::string& fileName);
int32_t ReadMtf(const std::string& fileName);

}  // namespace mf
