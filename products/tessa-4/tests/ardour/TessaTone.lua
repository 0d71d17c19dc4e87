-- Run by ardour-lua: TessaTone.lua <session module> <folder> <seconds> <plug-in id> <Freq3 host value>
--                    <Gain3 host value>
-- Makes a session in <folder>/tone-session with one stereo track: the test tone (1 kHz), then Tessa-4 (VST 2,
-- by its id) with band 3 of both channels switched on at the given frequency and gain, set through the host;
-- exports the first <seconds> to <folder>/tone.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, pluginId = arg[1], tonumber (arg[2]), arg[3]
local frequency, gain = tonumber (arg[4]), tonumber (arg[5])
assert (folder and seconds and pluginId and frequency and gain,
        "usage: TessaTone.lua <session module> <folder> <seconds> <id> <frequency> <gain>")

session.create (folder .. "/tone-session", "tone")
local track = session.newTrack ("Tone")
session.addTestTone (track)
local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 1)
for _, channel in ipairs ({ "L", "R" }) do
	session.setNamed (insert, plugin, "Freq3" .. channel, frequency)
	session.setNamed (insert, plugin, "Gain3" .. channel, gain)
end
session.setNamed (insert, plugin, "On3", 1)
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "tone", seconds)
close_session ()
