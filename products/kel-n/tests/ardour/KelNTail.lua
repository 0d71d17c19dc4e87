-- Run by ardour-lua: KelNTail.lua <session module> <folder> <seconds> <burst seconds> <plug-in id>
--                    <Mix host value> <name> <Space host value> [<name> <Space host value>]...
-- Makes a session in <folder>/tail-session with one stereo track: a region of the test tone, <burst seconds>
-- long at the start, bounced from the track itself, then Kel-N (VST 2, by its id) at the given Mix. For each
-- name in turn it sets "Space" and exports the first <seconds> to <folder>/<name>.wav.

local session = dofile (table.remove (arg, 1))

local folder, seconds, burst, pluginId, mix = arg[1], tonumber (arg[2]), tonumber (arg[3]), arg[4], tonumber (arg[5])
assert (folder and seconds and burst and pluginId and mix and #arg >= 7,
        "usage: KelNTail.lua <session module> <folder> <seconds> <burst seconds> <plug-in id> <mix>"
        .. " <name> <space>...")

session.create (folder .. "/tail-session", "tail")
local track = session.newTrack ("Burst")

session.addBurst (track, burst, 0)

local insert, plugin = session.addPlugin (track, pluginId, ARDOUR.PluginType.LXVST, 0)
session.setNamed (insert, plugin, "Mix", mix)

for i = 6, #arg, 2 do
	local name, space = arg[i], tonumber (arg[i + 1])
	session.setNamed (insert, plugin, "Space", space)
	-- The processor takes a change at its next block: the engine runs a while before the export starts.
	ARDOUR.LuaAPI.usleep (200000)
	session.export (folder, name, seconds)
end
close_session ()
