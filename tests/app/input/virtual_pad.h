#pragma once

#include <QByteArray>
#include <QList>

#include <SDL.h>

// A controller that exists only inside SDL: the tests plug it in, press, move and unplug it. The
// handle opened here is SDL's shared one, so the input thread sees the same device.
class virtual_pad
{
public:
    // Plugs in a controller with 4 axes, 12 buttons and one hat; false when SDL refused.
    bool plug(const char *name = "Tervane Test Pad")
    {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 4;
        desc.nbuttons = 12;
        desc.nhats = 1;
        desc.name = name;
        device_index = SDL_JoystickAttachVirtualEx(&desc);
        if (device_index < 0)
            return false;
        instance = SDL_JoystickGetDeviceInstanceID(device_index);
        handle = SDL_JoystickOpen(device_index);
        return handle != nullptr;
    }

    void unplug()
    {
        if (handle) {
            SDL_JoystickClose(handle);
            handle = nullptr;
        }
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == instance) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
        instance = -1;
    }

    ~virtual_pad() { unplug(); }

    void button(int index, bool down) { SDL_JoystickSetVirtualButton(handle, index, down ? 1 : 0); }
    void axis(int index, int value) { SDL_JoystickSetVirtualAxis(handle, index, static_cast<Sint16>(value)); }
    void hat(int value) { SDL_JoystickSetVirtualHat(handle, 0, static_cast<Uint8>(value)); }

    int device_index = -1;
    SDL_JoystickID instance = -1;
    SDL_Joystick *handle = nullptr;
};

// Gimbal command frame built the way the gimbal expects it: fixed header, destination, 7-byte
// payload, CRC-16/MODBUS low byte first.
inline QByteArray gimbal_frame(int id, const QList<int> &params, int destination)
{
    QByteArray frame(15, '\0');
    frame[0] = char(0xEB);
    frame[1] = char(0x90);
    frame[2] = char(0x0A);
    frame[12] = char(0x40);
    frame[13] = char(0x88);
    frame[14] = char(destination);
    frame.append(char(id));
    for (int i = 0; i < 6; ++i)
        frame.append(char(i < params.size() ? params.at(i) : 0));
    unsigned crc = 0xFFFF;
    for (char c : frame) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

inline QByteArray steer_frame(int x, int y)
{
    return gimbal_frame(0x04, {x & 0xFF, (x >> 8) & 0xFF, y & 0xFF, (y >> 8) & 0xFF}, 0x0F);
}
