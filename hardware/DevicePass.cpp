/*
 * Sends the discovery frame through the transport's virtual SendFrame and WaitSent.
 */
#include "hardware/DevicePass.h"

CANExtFrame DevicePass::BuildDiscovery(uint8_t lengthNibble)
{
    CANExtFrame frame;
    frame.LengthPriority = static_cast<uint8_t>(lengthNibble & 0x0F);
    frame.Identifier = kCANExtDiscoveryIdentifier;
    return frame;
}

uint16_t DevicePass::SendDiscovery(uint8_t lengthNibble)
{
    CANExtFrame frame = BuildDiscovery(lengthNibble);
    if (const uint16_t result = SendFrame(&frame))
        return result;
    // WaitSent compares all 21 bytes, so it needs the frame as SendFrame stamped it.
    return WaitSent(&frame, kSendWaitMs);
}
