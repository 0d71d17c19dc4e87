-- Run by ardour-lua: Vst3Reopen.lua <session module> <folder> <name> <seconds> <export name>
--                    [<parameter name> <value>]...
-- Opens the session that Vst3Render.lua saved in <folder>/<name>-session, checks that the plug-in on its track
-- shows the given parameter values again, and exports the first <seconds> to <folder>/<export name>.wav.

local session = dofile (table.remove (arg, 1))

local folder, name, seconds, exportName = arg[1], arg[2], tonumber (arg[3]), arg[4]
assert (folder and name and seconds and exportName,
        "usage: Vst3Reopen.lua <session module> <folder> <name> <seconds> <export name> [<parameter name> <value>]...")

session.open (folder .. "/" .. name .. "-session", name)
local track = Session:route_by_name ("Tone")
assert (not track:isnil (), "the session has no track 'Tone'")
-- The session's processors in order: the test tone, then the plug-in.
local insert = track:nth_plugin (1)
assert (not insert:isnil (), "the plug-in is missing from the track")
local plugin = insert:to_insert ():plugin (0)
session.report ("plugin " .. plugin:name () .. ", " .. plugin:parameter_count () .. " parameters")

for i = 5, #arg, 2 do
	local label, value = arg[i], tonumber (arg[i + 1])
	local index = session.parameterNamed (plugin, label)
	assert (index, "the plug-in has no input parameter '" .. label .. "'")
	local stored = ARDOUR.LuaAPI.get_processor_param (insert, index)
	session.report ("parameter '" .. label .. "' = " .. stored)
	assert (math.abs (stored - value) < 1e-4, "'" .. label .. "' came back as " .. stored .. ", not " .. value)
end

session.export (folder, exportName, seconds)
close_session ()
