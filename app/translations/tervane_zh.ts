<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>auto_connections</name>
    <message>
        <source>stop connect</source>
        <translation>停止连接</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>connect 4g...
</source>
        <translation>连接4G...
</translation>
    </message>
    <message>
        <source>ping destination address...
</source>
        <translation>正在ping目标地址...
</translation>
    </message>
    <message>
        <source>connect to rtsp server...
</source>
        <translation>连接RTSP服务器...
</translation>
    </message>
    <message>
        <source>get camera type...
</source>
        <translation>获取相机类型...
</translation>
    </message>
    <message>
        <source>device id must be hexadecimal digits...
</source>
        <translation>设备ID必须是十六进制数字...
</translation>
    </message>
</context>
<context>
    <name>connection_page</name>
    <message>
        <source>save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>set</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>recover</source>
        <translation>恢复</translation>
    </message>
</context>
<context>
    <name>could_connect_widget</name>
    <message>
        <source>Input the 4g sky terminal device id number!</source>
        <translation>请输入4G天空端的设备ID号！</translation>
    </message>
    <message>
        <source>id:</source>
        <translation>ID:</translation>
    </message>
</context>
<context>
    <name>download_view</name>
    <message>
        <source>download interface</source>
        <translation>下载界面</translation>
    </message>
</context>
<context>
    <name>ip_widget</name>
    <message>
        <source>tcp ip:</source>
        <translation>TCP IP:</translation>
    </message>
    <message>
        <source>tcp port:</source>
        <translation>TCP端口:</translation>
    </message>
    <message>
        <source>rtsp ip:</source>
        <translation>RTSP IP:</translation>
    </message>
</context>
<context>
    <name>realtime_view</name>
    <message>
        <source>superposition</source>
        <translation>叠加</translation>
    </message>
</context>
<context>
    <name>tavrin_widget</name>
    <message>
        <source>auto connect...</source>
        <translation>自动连接...</translation>
    </message>
</context>
<context>
    <name>tervane</name>
    <message>
        <source>version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>joystick</source>
        <translation>手柄</translation>
    </message>
    <message>
        <source>tavrin</source>
        <translation>tavrin直连</translation>
    </message>
    <message>
        <source>4G cloud</source>
        <translation>4G云端</translation>
    </message>
    <message>
        <source>IP Config</source>
        <translation>IP配置</translation>
    </message>
    <message>
        <source>Upload Config</source>
        <translation>上传配置</translation>
    </message>
</context>
<context>
    <name>tervaneClass</name>
    <message>
        <source>RUV</source>
        <translation>RUV</translation>
    </message>
    <message>
        <source>language(&amp;L)</source>
        <translation>语言(&amp;L)</translation>
    </message>
    <message>
        <source>english</source>
        <translation>英文</translation>
    </message>
    <message>
        <source>中文</source>
        <translation>中文</translation>
    </message>
</context>
</TS>
