-- Run by ardour-lua: SorvanTone.lua <session module> <folder> <seconds> <plug-in id> <maximize> <ceiling>
-- Makes a session in <folder>/tone-session with one stereo track: the -6 dBFS test tone (1 kHz), then Sorvan
-- Maximizer (VST 2, by its id) with Maximize and Ceiling set through the host. Exports the first <seconds> to
-- <folder>/tone.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, pluginId = arg[1], tonumber (arg[2]), arg[3]
local maximize, ceiling = tonumber (arg[4]), tonumber (arg[5])
assert (folder and seconds and pluginId and maximize and ceiling,
        "usage: SorvanTone.lua <session module> <folder> <seconds> <id> <maximize> <ceiling>")

session.create (folder .. "/tone-session", "tone")
local track = session.newTrack ("Tone")
local tone = ARDOUR.LuaAPI.new_luaproc (Session, "Sorvan Test Tone")
assert (not tone:isnil (), "the Sorvan test tone script was not found")
assert (track:add_processor_by_index (tone, 0, nil, true), "the test tone was not inserted")
local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 1)
session.setNamed (insert, plugin, "Maximize", maximize)
session.setNamed (insert, plugin, "Ceiling", ceiling)
ARDOUR.LuaAPI.usleep (200000)
session.export (folder, "tone", seconds)
close_session ()
