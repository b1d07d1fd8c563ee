// The public face the host drives: every call goes to the board.
#include "vpc/virtual_pc.h"

#include "vpc/board/virtual_pc_impl.h"
#include "vpc/cpu/emulated_processor.h"

namespace vpc {

// The board is built from the configuration here and belongs to impl_ alone, so it lives exactly
// as long as this object. Calls that concern one machine go through that pointer.
VirtualPc::VirtualPc(const MachineConfig& config) : impl_(std::make_unique<VirtualPcImpl>(config)) {}
// Deleting the board through the unique_ptr needs its complete type, so the destructor is defined
// here, where virtual_pc_impl.h is included.
VirtualPc::~VirtualPc() = default;

void VirtualPc::addFault(const Fault& fault) {
    impl_->addFault(fault);
}
void VirtualPc::setKeyScript(std::vector<ScriptKey> keys) {
    impl_->setKeyScript(std::move(keys));
}
void VirtualPc::setTraceSink(TraceSink sink) {
    impl_->setTraceSink(std::move(sink));
}
// A plain pointer is handed on, so no ownership passes in this call.
void VirtualPc::setFrontend(Frontend* frontend) {
    impl_->setFrontend(frontend);
}
bool VirtualPc::attachPort(int index, const std::string& path, std::string& error) {
    return impl_->attachPort(index, path, error);
}
int VirtualPc::wavError() const {
    return impl_->wavError();
}
// A failure to set the output goes to stderr and no further: the call returns nothing, so the
// caller carries on without knowing.
void VirtualPc::setWavOutput(const std::string& path) {
    std::string error;
    if (!impl_->setWavOutput(path, error))
        std::fprintf(stderr, "memsift: %s\n", error.c_str());
}
RunResult VirtualPc::runCom(const std::vector<uint8_t>& program, const std::vector<std::string>& words) {
    return impl_->runCom(program, words);
}
RunResult VirtualPc::runBoot(const std::vector<uint8_t>& floppy) {
    return impl_->runBoot(floppy);
}
// Asks about the processor emulator itself, so the answer does not depend on this machine's board
// or configuration.
bool VirtualPc::canRunCom() {
    return processorEmulatorAvailable();
}
void VirtualPc::leaveEmulatorToProcessExit() {
    leaveProcessorEmulatorOpen();
}
void VirtualPc::forceCheckedPath() {
    impl_->forceCheckedPath();
}

void VirtualPc::emulateEveryInstruction() {
    impl_->emulateEveryInstruction();
}
RunResult VirtualPc::run(int (*entry)(int16_t, const char* const*), const std::vector<std::string>& words) {
    return impl_->run(entry, words);
}
void VirtualPc::pressKey(Key key) {
    impl_->pressKey(key);
}
Screen VirtualPc::screen() const {
    return impl_->screen();
}
uint64_t VirtualPc::ticks() const {
    return impl_->ticks();
}
// The return value tells whether there is a tone, the reference parameter carries its frequency.
bool VirtualPc::speakerSounding(double& frequencyHz) const {
    return impl_->speaker().sounding(frequencyHz);
}
bool VirtualPc::lastPortTimeOut(int& port, double& endSeconds) const {
    return impl_->serialPrinter().lastTimeOut(port, endSeconds);
}
double VirtualPc::virtualSeconds() const {
    return impl_->virtualSeconds();
}

}  // namespace vpc
